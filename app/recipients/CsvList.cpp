#include "app/recipients/CsvList.h"

#include <algorithm>

#include "platform/PlatformMessages.h"
#include "platform/TextUtils.h"

namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Column names match without regard to case, for ASCII names only: lowering the bytes of a
// double-byte name would change the trail bytes of its characters.
bool SameColumnName(std::string_view a, std::string_view b) {
  const std::string left = Trim(a), right = Trim(b);
  return IsAscii(left) && IsAscii(right) ? SameText(left, right) : left == right;
}

// Splits one record into fields. A record whose quote is still open at the end of a line goes on
// with the next line, joined by a line break; `index` is left on the record's last line.
std::vector<std::string> ReadRecord(const TStringList& lines, std::size_t& index) {
  const std::size_t firstLine = index;
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (;;) {
    const std::string& line = lines[index];
    for (std::size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      if (quoted) {
        if (c != '"')
          fields.back() += c;
        else if (i + 1 < line.size() && line[i + 1] == '"')
          fields.back() += line[++i];
        else
          quoted = false;
      } else if (c == '"') {
        quoted = true;
      } else if (c == ',') {
        fields.emplace_back();
      } else {
        fields.back() += c;
      }
    }
    if (!quoted) return fields;
    if (index + 1 == lines.Count()) throw ECsvListError(Format(SCsvOpenQuote, {std::to_string(firstLine + 1)}));
    fields.back() += "\r\n";
    ++index;
  }
}

std::string JoinedNames(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

}  // namespace

CsvList::CsvList(const TStringList& lines, std::string_view addressColumn) {
  std::size_t index = 0;
  while (index < lines.Count() && Trim(lines[index]).empty()) ++index;
  if (index == lines.Count()) throw ECsvListError(std::string(SCsvEmpty));
  columns_ = ReadRecord(lines, index);
  if (columns_.front().starts_with(kUtf8ByteOrderMark)) columns_.front().erase(0, kUtf8ByteOrderMark.size());
  for (std::string& column : columns_) column = Trim(column);

  const auto address = FindColumn(addressColumn);
  if (!address)
    throw ECsvListError(Format(SCsvNoAddressColumn, {addressColumn, JoinedNames(columns_)}));
  addressColumn_ = *address;

  for (++index; index < lines.Count(); ++index) {
    CsvRow row;
    row.line = index + 1;
    row.values = ReadRecord(lines, index);
    while (row.values.size() > columns_.size() && row.values.back().empty()) row.values.pop_back();
    if (row.values.size() > columns_.size())
      throw ECsvListError(Format(SCsvTooManyFields, {std::to_string(row.line), std::to_string(row.values.size()),
                                                     std::to_string(columns_.size())}));
    row.values.resize(columns_.size());
    rows_.push_back(std::move(row));
  }
}

std::optional<std::size_t> CsvList::FindColumn(std::string_view name) const {
  for (std::size_t i = 0; i < columns_.size(); ++i)
    if (SameColumnName(columns_[i], name)) return i;
  return std::nullopt;
}
