/*
 * Turns the text of a report part into blocks of named fields and looks them up without regard to
 * case. ReadFieldBlocks keeps one field open in name and value; the next field, a blank line or
 * the end of the text closes it into the current block. TypedAddress takes the bare address out of
 * a field's value.
 */
#include "app/mailbox/ReportFields.h"

#include "platform/TextUtils.h"

namespace {

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<std::string> TFieldBlock::Field(std::string_view name) const {
  for (const auto& [fieldName, value] : fields_)
    if (SameText(fieldName, name)) return value;
  return std::nullopt;
}

std::vector<std::string> TFieldBlock::Fields(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& [fieldName, value] : fields_)
    if (SameText(fieldName, name)) values.push_back(value);
  return values;
}

std::vector<TFieldBlock> ReadFieldBlocks(std::string_view text) {
  std::vector<TFieldBlock> blocks;
  TFieldBlock block;
  std::string name, value;
  const auto endField = [&] {
    // A line with nothing before its colon leaves the name empty, and that field is dropped here.
    if (!name.empty()) block.Add(std::move(name), std::string(Trimmed(value)));
    name.clear();
    value.clear();
  };
  const auto endBlock = [&] {
    endField();
    if (!block.Empty()) blocks.push_back(std::move(block));
    block = TFieldBlock();
  };
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (Trimmed(line).empty()) {
      endBlock();
    } else if (line.front() == ' ' || line.front() == '\t') {
      // Folded text joins with one blank, so "a" continued by a tab and "b" reads "a b"; a
      // continuation with no open field is dropped.
      if (!name.empty()) (value += ' ') += Trimmed(line);
    } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
      endField();
      name = Trimmed(line.substr(0, colon));
      value = line.substr(colon + 1);
    }
  }
  // The text need not end in a blank line, so the last field and block are closed here.
  endBlock();
  return blocks;
}

std::string TypedAddress(std::string_view value) {
  const std::size_t semicolon = value.find(';');
  std::string_view address = Trimmed(semicolon == std::string_view::npos ? value : value.substr(semicolon + 1));
  if (address.size() >= 2 && address.front() == '<' && address.back() == '>') address = address.substr(1, address.size() - 2);
  return std::string(address);
}
