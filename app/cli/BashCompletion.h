#pragma once
// The bash completion of `corvane`, a script made from the option tables: the commands, the options
// of `corvane send` (and check) and of each command with a table of its own (CommandTables.h),
// suppress's actions, file and folder names after an option that takes a FILE or a DIR, host names
// after --host, and the values of an option that takes a few. The build writes it with corvane-docs.
#include <string>

std::string BashCompletion();
