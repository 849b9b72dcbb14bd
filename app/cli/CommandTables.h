#pragma once
// The commands beside `corvane send` that read their line against an option table of their own:
// the manual page gives each a section and the bash completion offers their options.
#include <string>
#include <string_view>
#include <vector>

#include "app/cli/OptionTable.h"

struct CommandTable {
  std::string_view command;  // "suppress"
  std::string help;          // its --help: usage lines ("Usage: corvane suppress ..."), then prose
  std::vector<CommandOption> options;
  std::string_view fileActions = {};  // the actions whose operand is a file ("import|export")
};

std::vector<CommandTable> OtherCommandTables();
