// Address items: writing Text, reading it back, and SetAddressesText.
//
// What "round-trips" can honestly mean. Reading Text writes "Name <Address>" (no quotes added), or
// Address alone when Name is empty or just Address in capitals; writing Text parses that form
// back. So the parts come back from their Text exactly when Text can carry them:
// - with a name shown: the name is trimmed, not enclosed in a pair of double quotes or
//   apostrophes, and holds no "<" of its own (the first "<" of the text, as FindChar sees it in the
//   recorded code page, is the one Text wrote); the address is trimmed;
// - with no name shown: the address does not end with ">" or ")", which would make it the other
//   forms; the name that was not shown comes back empty.
// Parts outside these conditions cannot come back from a text without quoting, which the format
// does not do; for them only the weaker invariants below are checked.
//
// Invariants, under single-byte, Big5 and Shift_JIS code pages:
// - every item that SetAddressesText or a Text write makes has an Address and a Name that are
//   pieces of the text it came from;
// - for parts that Text can carry, writing the Text read back gives the same Address and the Name
//   that Text showed: for items parsed from an address list and for parts set directly;
// - the Texts of such items joined by ", " (those without a comma or a double quote, which would
//   change the split) give the same items again through SetAddressesText.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "message/IdEMailAddress.h"
#include "platform/TextUtils.h"

namespace {

bool EnclosedIn(std::string_view text, char mark) {
  return text.size() > 1 && text.front() == mark && text.back() == mark;
}

// The name that Text shows: empty when it shows the address alone.
std::string ShownName(const TIdEMailAddressItem& item) {
  return !item.Name.empty() && item.Name != UpperCaseAscii(item.Address) ? item.Name : std::string();
}

bool TextCarriesParts(const TIdEMailAddressItem& item) {
  const std::string name = ShownName(item);
  const std::string text = item.Text();
  if (name.empty()) return item.Address.empty() || (item.Address.back() != '>' && item.Address.back() != ')');
  return name == Trim(name) && item.Address == Trim(item.Address) && !EnclosedIn(name, '"') &&
         !EnclosedIn(name, '\'') && FindChar(text, '<') == name.size() + 1;
}

void CheckRoundTrip(const TIdEMailAddressItem& item) {
  if (!TextCarriesParts(item)) return;
  TIdEMailAddressItem back;
  back.SetText(item.Text());
  FUZZ_CHECK(back.Address == item.Address, "the Text read back gives the same Address");
  FUZZ_CHECK(back.Name == ShownName(item), "the Text read back gives the Name it showed");
}

void CheckPiecesOf(const TIdEMailAddressItem& item, std::string_view text) {
  FUZZ_CHECK(fuzz::Contains(text, item.Address), "the Address is a piece of the text");
  FUZZ_CHECK(fuzz::Contains(text, item.Name), "the Name is a piece of the text");
}

// The list's items that Text carries, written back as one address-list text and parsed again.
void CheckListRoundTrip(const TIdEMailAddressList& list) {
  TIdEMailAddressList carried;
  std::string joined;
  for (std::size_t i = 0; i < list.Count(); ++i) {
    const std::string text = list[i].Text();
    if (!TextCarriesParts(list[i]) || text.empty() || text != Trim(text) ||
        text.find_first_of(",\"") != std::string::npos)
      continue;
    if (carried.Count() > 0) joined += ", ";
    joined += text;
    carried.Add().Assign(&list[i]);
  }
  TIdEMailAddressList back;
  back.SetAddressesText(joined);
  FUZZ_CHECK(back.Count() == carried.Count(), "the joined Texts give as many items");
  for (std::size_t i = 0; i < back.Count(); ++i) {
    FUZZ_CHECK(back[i].Address == carried[i].Address, "the joined Texts give the same Address");
    FUZZ_CHECK(back[i].Name == ShownName(carried[i]), "the joined Texts give the Name shown");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  fuzz::SelectLocale(input.ConsumeIntegral<std::uint8_t>(), fuzz::kSearchLocales);
  TIdEMailAddressItem parts;
  parts.Name = input.ConsumeRandomLengthString();
  parts.Address = input.ConsumeRandomLengthString();
  const std::string text = input.ConsumeRemainingBytesAsString();

  CheckRoundTrip(parts);

  TIdEMailAddressItem single;
  single.SetText(text);
  CheckPiecesOf(single, text);
  CheckRoundTrip(single);

  TIdEMailAddressList list;
  list.SetAddressesText(text);
  FUZZ_CHECK(list.Count() <= static_cast<std::size_t>(std::count(text.begin(), text.end(), ',')) + 1,
             "no more items than entries");
  for (std::size_t i = 0; i < list.Count(); ++i) {
    CheckPiecesOf(list[i], text);
    CheckRoundTrip(list[i]);
  }
  CheckListRoundTrip(list);
  return 0;
}
