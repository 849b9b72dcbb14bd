// The CSV reader (TCsvReader) and the CSV address list (CsvList) on arbitrary bytes: the bytes after
// the first, whose value picks the size of the pieces the reader is fed in (1 to 8 bytes) and the
// address column ("email", or the first column's own name).
//
// Invariants:
// - the reader calls back the same records, and ends at the same place, however the text is cut;
// - every record it reads, written with AppendCsvRecord, reads back as itself;
// - a list either fails with ECsvListError or has a row of exactly one value per column for each
//   record after its header, at lines rising within the text, and no two named columns that match
//   the same name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "app/input/MemoText.h"
#include "app/recipients/Csv.h"
#include "app/recipients/CsvList.h"

namespace {

using Records = std::vector<std::vector<std::string>>;

struct ReadResult {
  Records records;
  std::size_t completeBytes = 0;
  bool unfinished = false;
};

ReadResult Read(std::string_view text, std::size_t pieceSize) {
  ReadResult result;
  TCsvReader reader([&result](const std::vector<std::string>& fields) { result.records.push_back(fields); });
  for (std::size_t at = 0; at < text.size(); at += pieceSize) reader.Feed(text.substr(at, pieceSize));
  result.completeBytes = reader.CompleteBytes();
  result.unfinished = reader.Unfinished();
  return result;
}

void CheckReader(std::string_view text, std::size_t pieceSize) {
  const ReadResult whole = Read(text, text.size() + 1);
  const ReadResult pieces = Read(text, pieceSize);
  FUZZ_CHECK(whole.records == pieces.records, "the same records however the text is cut");
  FUZZ_CHECK(whole.completeBytes == pieces.completeBytes && whole.unfinished == pieces.unfinished,
             "the same end however the text is cut");
  for (const std::vector<std::string>& record : whole.records) {
    std::string written;
    AppendCsvRecord(written, std::vector<std::string_view>(record.begin(), record.end()));
    const Records again = Read(written, written.size()).records;
    FUZZ_CHECK(again.size() == 1 && again.front() == record, "a record written reads back as itself");
  }
}

void CheckList(const TStringList& lines, std::string_view addressColumn) {
  try {
    const CsvList list(lines, addressColumn);
    const std::vector<std::string>& columns = list.Columns();
    FUZZ_CHECK(list.AddressColumn() < columns.size(), "the address column is a column");
    for (std::size_t i = 0; i < columns.size(); ++i)
      FUZZ_CHECK(columns[i].empty() || list.FindColumn(columns[i]) == i, "no two named columns match one name");
    std::size_t previous = 1;
    for (const CsvRow& row : list.Rows()) {
      FUZZ_CHECK(row.values.size() == columns.size(), "a row holds one value per column");
      FUZZ_CHECK(row.line > previous && row.line <= lines.Count(), "rows start at rising lines within the list");
      previous = row.line;
    }
  } catch (const ECsvListError&) {
    // refused with its reason
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  CheckReader(text, 1 + (data[0] & 7));
  const TStringList lines = MemoLines(text);
  std::string firstColumn;
  if ((data[0] & 8) != 0 && lines.Count() != 0) firstColumn = lines[0].substr(0, lines[0].find(','));
  CheckList(lines, (data[0] & 8) != 0 ? std::string_view(firstColumn) : "email");
  return 0;
}
