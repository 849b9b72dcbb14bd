// What the suppression store reads from outside: an import file (address lines, or CSV with a
// column), the entries in it, and the tag of a bounce address, on arbitrary bytes. The first byte
// picks the locale (whose code page an international domain is read in), whether the file is CSV,
// and the separator of the bounce address.
//
// Invariants:
// - an import either fails with ESuppressionEntry or ECsvListError, or gives entries that are each
//   once, and each normalises to itself (one spelling per mailbox, whatever the input was);
// - a tag verifies only as the tag the key makes of the fields it verifies to (in lower case);
// - the tag made of any fields verifies to them.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "app/input/MemoText.h"
#include "app/recipients/CsvList.h"
#include "app/suppression/BounceTag.h"
#include "app/suppression/SuppressionEntry.h"
#include "app/suppression/SuppressionImport.h"
#include "platform/TextUtils.h"

namespace {

constexpr std::string_view kLocales[] = {"C", "en_US.UTF-8", "zh_TW.Big5", "ja_JP.SJIS"};

void CheckImport(const TStringList& lines, bool csv) {
  try {
    const std::vector<std::string> entries =
        ReadSuppressionImport(lines, "fuzz.txt", csv ? std::optional<std::string>("email") : std::nullopt);
    const std::set<std::string> distinct(entries.begin(), entries.end());
    FUZZ_CHECK(distinct.size() == entries.size(), "each entry once");
    for (const std::string& entry : entries)
      FUZZ_CHECK(NormalisedEntry(entry) == entry, "an entry normalises to itself");
  } catch (const ESuppressionEntry&) {
  } catch (const ECsvListError&) {
  }
}

void CheckTag(std::string_view text, char separator, const std::uint8_t* data, std::size_t size) {
  const TBounceTagger tagger(std::vector<unsigned char>(32, 0x5A));
  const std::optional<std::string> tag = TagOf(text, separator);
  if (tag) {
    if (const std::optional<TBounceTagFields> fields = tagger.Verify(*tag))
      FUZZ_CHECK(tagger.Tag(*fields) == LowerCaseAscii(*tag), "only the key's own tags verify");
  }
  std::int64_t campaign = 1, line = 1;
  for (std::size_t i = 0; i < size && i < 8; ++i) (i % 2 == 0 ? campaign : line) = ((i % 2 == 0 ? campaign : line) << 8) + data[i];
  campaign = 1 + campaign % TBounceTagger::MaxNumber;
  line = 1 + line % TBounceTagger::MaxNumber;
  const TBounceTagFields made{campaign, line};
  FUZZ_CHECK(tagger.Verify(tagger.Tag(made)) == made, "a tag made verifies to its fields");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzz::SelectLocale(data[0] & 3, kLocales);
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  CheckImport(MemoLines(text), (data[0] & 4) != 0);
  CheckTag(text, TBounceAddress::Separators[(data[0] >> 3) % TBounceAddress::Separators.size()], data + 1, size - 1);
  return 0;
}
