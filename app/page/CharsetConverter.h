#pragma once
// Text from one charset to another through the C library's iconv.
#include <optional>
#include <string>
#include <string_view>

class CharsetConverter {
public:
  // Fails with Exception when the C library knows either charset name not.
  CharsetConverter(std::string_view from, std::string_view to);
  ~CharsetConverter();
  CharsetConverter(const CharsetConverter&) = delete;
  CharsetConverter& operator=(const CharsetConverter&) = delete;

  // The text converted whole; none when a byte sequence is not valid in the source charset or has
  // no counterpart in the target charset.
  std::optional<std::string> Convert(std::string_view text) const;
  // The text converted with every byte that cannot be converted replaced by `replacement`, which
  // must be in the target charset.
  std::string ConvertLeniently(std::string_view text, std::string_view replacement) const;

private:
  // Converts as much as it can into `out`; returns the number of bytes of `text` it used.
  std::size_t ConvertPrefix(std::string_view text, std::string& out) const;

  void* handle_;  // an iconv_t
};
