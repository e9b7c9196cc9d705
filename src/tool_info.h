#pragma once
// What the tool says about itself when asked on the command line.

// With `--help`/`-h` or `--version`/`-V` as the only argument: writes the
// usage or the version to standard output and gives the exit status (0, or
// 1 when standard output cannot be written). Otherwise -1: the run goes on
// and the arguments are ignored, as launchers that pass some expect.
int answerInfoRequest(int argc, const char* const* argv);
