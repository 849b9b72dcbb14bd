#pragma once
// The usage line and the help of `corvane`, made from the option table (OptionTable.h).
#include <string>

// "Usage: corvane send --list FILE ..." with the other ways to call the program, one per line.
std::string UsageText();

// The usage, what the command does, every option by its group with its help, and the exit statuses.
std::string HelpText();
