#pragma once
// The platform's messages that reach the operator, and the %s formatting they use.
#include <initializer_list>
#include <string>
#include <string_view>

inline constexpr std::string_view SFOpenError = "Cannot open file %s";
inline constexpr std::string_view SFNotRegular = "Cannot open file %s: not a regular file";
inline constexpr std::string_view SFCreateError = "Cannot create file %s";
inline constexpr std::string_view SReadError = "Stream read error";
inline constexpr std::string_view SMemoTooLarge = "Text exceeds memo capacity";
inline constexpr std::string_view SAssignError = "Cannot assign a %s to a %s";
inline constexpr std::string_view SInvalidInteger = "'%s' is not a valid integer value";

// Replaces each "%s" of the pattern, left to right, by the next argument; "%s" without an
// argument left stays as it is.
std::string Format(std::string_view pattern, std::initializer_list<std::string_view> args);
