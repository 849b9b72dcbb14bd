#include "platform/IntConversion.h"

#include <optional>
#include <string>

#include "platform/Exception.h"
#include "platform/PlatformMessages.h"

namespace {

std::optional<int> DigitValue(char c, int base) {
  int value = base;
  if (c >= '0' && c <= '9') value = c - '0';
  else if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  if (value >= base) return std::nullopt;
  return value;
}

// Skips the hexadecimal prefix at `i` if there is one, and returns the base of the digits after it.
int ReadBase(std::string_view text, std::size_t& i) {
  const auto at = [&](std::size_t k) { return k < text.size() ? text[k] : '\0'; };
  if (at(i) == '$' || at(i) == 'x' || at(i) == 'X') {
    i += 1;
    return 16;
  }
  if (at(i) == '0' && (at(i + 1) == 'x' || at(i + 1) == 'X')) {
    i += 2;
    return 16;
  }
  return 10;
}

}  // namespace

std::int32_t StrToInt(std::string_view text) {
  const auto refuse = [&] { return EConvertError(Format(SInvalidInteger, {text})); };
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const int base = ReadBase(text, i);
  if (i == text.size()) throw refuse();  // no digit at all

  // The magnitude may reach 2^31 only for a negative number.
  const std::int64_t limit = negative ? std::int64_t{1} << 31 : (std::int64_t{1} << 31) - 1;
  std::int64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const auto digit = DigitValue(text[i], base);
    if (!digit) throw refuse();
    magnitude = magnitude * base + *digit;
    if (magnitude > limit) throw refuse();
  }
  return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}
