#pragma once
// Characters written in UTF-8 (as a UTF-8 terminal or editor gives them) into a text of another
// code page: "😀" in a Big5 subject, which Big5 cannot hold, or "ß" in a Latin-1 one, which
// Latin-1 has as another byte. Sent as they are, their bytes reach the reader as garbage; replaced,
// as "?". A code page's own characters, and bytes that are
// no UTF-8 character, are left alone. A text known as characters (a window's) is asked about its
// characters instead: no guess at how they were written is needed there.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/StringList.h"

struct UnmappableCharacter {
  std::string written;  // its UTF-8 bytes
  char32_t code = 0;
};

class CodePageScan;

// The characters of one code page, its converter made once for all the texts it is asked about.
class CodePageCharacters {
public:
  explicit CodePageCharacters(const std::string& codePage);
  ~CodePageCharacters();
  CodePageCharacters(const CodePageCharacters&) = delete;
  CodePageCharacters& operator=(const CodePageCharacters&) = delete;

  // Each such character of `text` once, in the order they come.
  std::vector<UnmappableCharacter> Unmappable(std::string_view text) const;
  // The same over every line of `lines` (a page), each character once.
  std::vector<UnmappableCharacter> Unmappable(const TStringList& lines) const;
  // `text` with each such character replaced by `replacement`.
  std::string Replaced(std::string_view text, std::string_view replacement) const;
  // Each character of `characters` that the code page has no bytes for, once, in the order they
  // come; for a code page iconv does not know, every character but ASCII.
  std::vector<char32_t> Unwritable(std::u32string_view characters) const;

private:
  std::unique_ptr<CodePageScan> scan_;
};

// "U+1F600".
std::string CodePointName(char32_t code);
