// CodePageCharacters's Unmappable and Replaced on arbitrary texts, in Big5 and in Latin-1. Invariants:
// - the replaced text holds no character the code page cannot hold;
// - the replaced text is the text when none was found;
// - each character found is named once, with the UTF-8 bytes it was written in.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "app/page/UnmappableCharacters.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const std::string codePage : {"Big5", "ISO-8859-1"}) {
    const CodePageCharacters characters(codePage);
    const auto found = characters.Unmappable(text);
    const std::string replaced = characters.Replaced(text, "?");
    FUZZ_CHECK(characters.Unmappable(replaced).empty(), "nothing unmappable is left after replacing");
    FUZZ_CHECK(!found.empty() || replaced == text, "a text without such characters is left as it is");
    std::set<char32_t> codes;
    for (const UnmappableCharacter& c : found) {
      FUZZ_CHECK(codes.insert(c.code).second, "each character is named once");
      FUZZ_CHECK(text.find(c.written) != std::string_view::npos, "a named character is in the text");
    }
  }
  return 0;
}
