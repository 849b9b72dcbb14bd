#pragma once
// The platform's text to integer conversion.
#include <cstdint>
#include <string_view>

// Reads a 32-bit integer: leading blanks are skipped, then an optional "+" or "-", then decimal
// digits, or hexadecimal digits after "$", "x" or "0x"; nothing may follow the digits. Anything else,
// the empty text, or a value outside the 32-bit range fails with EConvertError
// "'%s' is not a valid integer value", the text as given in place of %s.
std::int32_t StrToInt(std::string_view text);
