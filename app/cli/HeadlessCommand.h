#pragma once
// The command line without the window: `corvane send` with the options of OptionTable.h,
// `corvane --help` and `corvane --version`. It loads both files as the window's memos load them and
// drives the same send run.
#include <ostream>
#include <string>
#include <vector>

#include "app/cli/ExitCodes.h"

// Whether the program's arguments (without the program name) ask for the command rather than the
// window: any argument does; the window opens without one.
bool IsHeadlessCommand(const std::vector<std::string>& args);

// Runs the command and returns its exit code. Progress and failures go to `err` (an updating
// "sent N of M" line when `errIsTerminal`, one line per mail otherwise), the help and the closing
// summary to `out`.
int RunHeadlessCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                       bool errIsTerminal);
