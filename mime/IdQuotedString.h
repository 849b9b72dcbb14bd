#pragma once
// The quoted-string of RFC 2045 parameters and RFC 5322 display names.
#include <string>
#include <string_view>

// `text` in double quotes, with a backslash before each double quote and backslash in it, so
// that neither can end the string early or take the next character along. The trail byte of a
// double-byte character of the recorded code page is part of its character, never one of the two.
std::string QuotedString(std::string_view text);
