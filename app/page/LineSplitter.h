#pragma once
// The platform's string splitter as the image rewriting uses it: tokens separated by blanks.
#include <string_view>
#include <vector>

// Splits a line into tokens at blanks, CR and LF, skipping runs of them. A double quote or an
// apostrophe opens a quote that only the same character closes; while a quote is open nothing
// splits, so an unclosed quote runs to the end of the line. Quote characters stay in the tokens.
// No token is empty; the tokens view `line`.
std::vector<std::string_view> SplitLineTokens(std::string_view line);
