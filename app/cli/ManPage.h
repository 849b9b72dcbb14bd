#pragma once
// The manual page corvane(1), in roff, laid out from the option table and the help's own prose, so
// that the page and `corvane --help` never disagree. The build writes it with corvane-docs.
#include <string>

std::string ManPage();
