/*
 * Collects the entries of an import file in memory, either from one CSV column or from plain
 * lines, and leaves the storing to the caller. Both ways pass through Entries::Take, which
 * normalises, drops repeats and adds the line number to an error, so the first bad entry ends the
 * reading with nothing returned.
 */
#include "app/suppression/SuppressionImport.h"

#include <unordered_set>

#include "app/recipients/CsvList.h"
#include "app/suppression/SuppressionEntry.h"
#include "platform/PlatformMessages.h"
#include "platform/TextUtils.h"

namespace {

class Entries {
public:
  explicit Entries(std::string_view fileName) : fileName_(fileName) {}

  void Take(std::size_t line, std::string_view text) {
    std::string entry;
    try {
      entry = NormalisedEntry(text);
    } catch (const ESuppressionEntry& problem) {
      throw ESuppressionEntry(Format(SImportLine, {std::to_string(line), fileName_, problem.Message()}));
    }
    if (seen_.insert(entry).second) entries_.push_back(std::move(entry));
  }
  std::vector<std::string> Taken() && { return std::move(entries_); }

private:
  std::string fileName_;
  std::unordered_set<std::string> seen_;
  std::vector<std::string> entries_;
};

}  // namespace

std::vector<std::string> ReadSuppressionImport(const TStringList& lines, std::string_view fileName,
                                               const std::optional<std::string>& column) {
  Entries entries(fileName);
  if (column) {
    const CsvList list(lines, *column);
    for (const CsvRow& row : list.Rows()) {
      const std::string& value = row.values[list.AddressColumn()];
      if (!Trim(value).empty()) entries.Take(row.line, value);
    }
  } else {
    for (std::size_t i = 0; i < lines.Count(); ++i) {
      const std::string text = Trim(lines[i]);
      // Lines are counted from 1 for the message, and skipped ones count too.
      if (!text.empty() && !text.starts_with('#')) entries.Take(i + 1, text);
    }
  }
  return std::move(entries).Taken();
}
