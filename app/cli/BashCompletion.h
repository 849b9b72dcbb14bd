#pragma once
// The bash completion of `corvane`, a script made from the option table: the commands, the options
// of `corvane send`, file names after an option that takes a FILE, host names after --host, and
// the values of an option that takes a few. The build writes it with corvane-docs.
#include <string>

std::string BashCompletion();
