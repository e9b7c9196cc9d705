#pragma once
// The one-row report that ends a run after a failure.
#include "platform/run_failure.h"

#include <string>

// The message text of a failure code ("Unprintable error" for one without).
std::string failureMessage(int code);

// The whole failure report: CR LF, message, module, address, CR LF.
std::string failureReport(const RunFailure& f);

// A usage error as the tool says it on standard error: what was wrong and
// where the help is, each on a line of its own.
std::string usageErrorText(const std::string& error);
