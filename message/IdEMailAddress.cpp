#include "message/IdEMailAddress.h"

#include "platform/Locale.h"
#include "platform/TextUtils.h"

namespace {

bool EnclosedIn(std::string_view text, char mark) {
  return text.size() > 1 && text.front() == mark && text.back() == mark;
}

// Removes surrounding pairs of double quotes or apostrophes, nested pairs included.
std::string Unquoted(std::string name) {
  while (EnclosedIn(name, '"') || EnclosedIn(name, '\'')) name = name.substr(1, name.size() - 2);
  return name;
}

// The end (exclusive) of the entry starting at `start`: the first comma seen while the entry's
// double-quote count is not exactly 1, or the end of the text.
std::size_t EntryEnd(std::string_view text, std::size_t start) {
  int quotes = 0;
  for (std::size_t i = start; i < text.size(); ++i) {
    if (text[i] == '"') ++quotes;
    else if (text[i] == ',' && quotes != 1) return i;
  }
  return text.size();
}

}  // namespace

std::string TIdEMailAddressItem::Text() const {
  if (!Name.empty() && Name != UpperCaseAscii(Address)) return Name + " <" + Address + ">";
  return Address;
}

void TIdEMailAddressItem::SetText(std::string_view text) {
  Address.clear();
  Name.clear();
  if (text.empty()) return;
  const std::size_t last = text.size() - 1;
  if (text.back() == '>') {
    // Name <Address>
    if (std::size_t open = FindChar(text, '<'); open != std::string_view::npos) {
      Address = Trim(text.substr(open + 1, last - open - 1));
      Name = Trim(text.substr(0, open));
    }
  } else if (text.back() == ')') {
    // Address (Name)
    if (std::size_t open = FindChar(text, '('); open != std::string_view::npos) {
      Name = Trim(text.substr(open + 1, last - open - 1));
      Address = Trim(text.substr(0, open));
    }
  } else {
    Address = std::string(text);
  }
  Name = Unquoted(std::move(Name));
}

void TIdEMailAddressItem::Assign(const TPersistent* source) {
  const auto* item = dynamic_cast<const TIdEMailAddressItem*>(source);
  if (!item) AssignError(source);
  Address = item->Address;
  Name = item->Name;
}

void TIdEMailAddressList::Assign(const TIdEMailAddressList& source) {
  if (&source == this) return;
  Clear();
  for (std::size_t i = 0; i < source.Count(); ++i) Add().Assign(&source[i]);
}

void TIdEMailAddressList::SetAddressesText(std::string_view text) {
  Clear();
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = EntryEnd(text, start);
    if (std::string entry = Trim(text.substr(start, end - start)); !entry.empty()) Add().SetText(entry);
    start = end + 1;  // past the comma, or past the end of the text
  }
}

std::string AddressDomain(std::string_view address) {
  const std::size_t at = address.rfind('@');
  return at == std::string_view::npos ? std::string() : LowerCaseAscii(address.substr(at + 1));
}
