#pragma once
// Characters written in UTF-8 (as a UTF-8 terminal or editor gives them) into a text whose code
// page cannot hold them: "😀" in a Big5 subject, "ß" in a Latin-1 one. Sent as they are, their bytes
// reach the reader as garbage; replaced, as "?". A code page's own characters, and bytes that are
// no UTF-8 character, are left alone.
#include <string>
#include <string_view>
#include <vector>

struct UnmappableCharacter {
  std::string written;  // its UTF-8 bytes
  char32_t code = 0;
};

// Each such character once, in the order they come.
std::vector<UnmappableCharacter> UnmappableCharacters(std::string_view text, const std::string& codePage);

// `text` with each such character replaced by `replacement`.
std::string ReplaceUnmappable(std::string_view text, const std::string& codePage, std::string_view replacement);

// "U+1F600".
std::string CodePointName(char32_t code);
