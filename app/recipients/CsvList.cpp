#include "app/recipients/CsvList.h"

#include <set>

#include "app/recipients/Csv.h"
#include "platform/PlatformMessages.h"
#include "platform/TextUtils.h"

namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// What a column name is matched by: blanks around it ignored, and the case of its letters when it
// is ASCII only, as lowering the bytes of a double-byte name would change the trail bytes of its
// characters.
std::string ColumnKey(std::string_view name) {
  std::string key = Trim(name);
  return IsAscii(key) ? LowerCaseAscii(key) : key;
}

// A column named twice would leave its merge field, or the address, silently to the first. Blank
// names, which no field can be meant for, may stand several times (trailing commas of a header).
void CheckNamedOnce(const std::vector<std::string>& names) {
  std::set<std::string> seen;
  for (const std::string& name : names)
    if (!name.empty() && !seen.insert(ColumnKey(name)).second)
      throw ECsvListError(Format(SCsvColumnTwice, {name}));
}

// A line that holds nothing but blanks: a row without an address, not a short row.
bool IsBlankLine(const std::vector<std::string>& fields) { return fields.size() == 1 && Trim(fields[0]).empty(); }

std::string FieldCount(std::size_t fields) { return fields == 1 ? "1 field" : std::to_string(fields) + " fields"; }

std::string JoinedNames(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

}  // namespace

CsvList::CsvList(const TStringList& lines, std::string_view addressColumn) {
  std::size_t first = 0;
  while (first < lines.Count() && Trim(lines[first]).empty()) ++first;
  if (first == lines.Count()) throw ECsvListError(std::string(SCsvEmpty));
  TCsvReader reader([&](const std::vector<std::string>& fields) {
    if (columns_.empty()) TakeHeader(fields, addressColumn);
    else TakeRow(fields, first + reader.RecordLine());
  });
  for (std::size_t index = first; index < lines.Count(); ++index) {
    reader.Feed(lines[index]);
    reader.Feed("\r\n");  // the line break a quoted field holds, as the file has it
  }
  if (reader.Unfinished())
    throw ECsvListError(Format(SCsvOpenQuote, {std::to_string(first + reader.RecordLine())}));
}

void CsvList::TakeHeader(std::vector<std::string> names, std::string_view addressColumn) {
  if (names.front().starts_with(kUtf8ByteOrderMark)) names.front().erase(0, kUtf8ByteOrderMark.size());
  for (std::string& name : names) name = Trim(name);
  CheckNamedOnce(names);
  columns_ = std::move(names);
  const auto address = FindColumn(addressColumn);
  if (!address) throw ECsvListError(Format(SCsvNoAddressColumn, {addressColumn, JoinedNames(columns_)}));
  addressColumn_ = *address;
}

void CsvList::TakeRow(std::vector<std::string> values, std::size_t line) {
  while (values.size() > columns_.size() && values.back().empty()) values.pop_back();
  const std::string lineText = std::to_string(line), columns = std::to_string(columns_.size());
  if (values.size() > columns_.size())
    throw ECsvListError(Format(SCsvTooManyFields, {lineText, std::to_string(values.size()), columns}));
  // A short row would send its missing fields as empty values without a word.
  if (values.size() < columns_.size() && !IsBlankLine(values))
    throw ECsvListError(Format(SCsvTooFewFields, {lineText, FieldCount(values.size()), columns}));
  values.resize(columns_.size());
  rows_.push_back({line, std::move(values)});
}

std::optional<std::size_t> CsvList::FindColumn(std::string_view name) const {
  const std::string key = ColumnKey(name);
  for (std::size_t i = 0; i < columns_.size(); ++i)
    if (ColumnKey(columns_[i]) == key) return i;
  return std::nullopt;
}
