#pragma once
// The manual page corvane(1), in roff, laid out from the option tables and the help's own prose, so
// that the page and `corvane --help` never disagree: send's options, then a section for each other
// command with a table of its own (CommandTables.h). The build writes it with corvane-docs.
#include <string>

std::string ManPage();
