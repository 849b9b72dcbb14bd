#pragma once
// Text helpers on 8-bit byte strings. Trimming removes characters of code 32 or less.
#include <string>
#include <string_view>

inline bool IsTrimmable(char c) { return static_cast<unsigned char>(c) <= 32; }

std::string Trim(std::string_view text);
std::string TrimLeft(std::string_view text);
std::string TrimRight(std::string_view text);

// Letter case of ASCII letters only; other bytes are left as they are.
std::string UpperCaseAscii(std::string_view text);
std::string LowerCaseAscii(std::string_view text);
// Equality without regard to the case of ASCII letters.
bool SameText(std::string_view a, std::string_view b);
// Whether every byte is below 0x80.
bool IsAscii(std::string_view text);
