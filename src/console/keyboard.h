#pragma once
// The keyboard's entry points as pure rules. Of the tool's layers only
// the console includes this.
#include "platform/key_decoder.h"

#include <string>

// What pollKey gives for a key: "", one character, or NUL and the scan code.
std::string pollTextOf(const Key& key);
