// TJournalState, the reading back of a journal for a resume, on a file of arbitrary bytes and on
// journals that TJournal wrote from the input. The first byte picks: even, the rest is the file as
// it is; odd, each piece of the rest between NULs is a row that TJournal writes after a "started"
// row (the piece's first byte picks the line of a three-line list, which of its recipients and
// the status; the rest is the reply text, any bytes), and then the row the first byte's upper bits
// pick, any but the last, is removed; with the first byte's top bit, the journal has the relay
// column and each row names the relay in its reply text. The file lives in memory (MemoryFile.h).
//
// Invariants:
// - any file is read and checked or refused with an Exception, never otherwise, and what is read
//   ends at a complete row (CompleteBytes() at most the file's size);
// - a journal TJournal wrote passes the checks, and each recipient has the status of its last row
//   ("sending" read as uncertain, and as ended in flight);
// - with a row removed, one before the last, the checks refuse it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FuzzCheck.h"
#include "MemoryFile.h"
#include "app/delivery/Journal.h"
#include "app/delivery/JournalState.h"
#include "app/recipients/AddressList.h"
#include "app/recipients/Csv.h"
#include "platform/Exception.h"

namespace {

const TStringList kLines = {"a@x.test", "b@x.test, c@x.test", "d@x.test"};
constexpr std::string_view kFingerprint = "f";

struct Status {
  std::string_view name;
  TDeliveryStatus read;  // as a resume reads it
};
constexpr Status kStatuses[] = {{"delivered", TDeliveryStatus::Delivered}, {"refused", TDeliveryStatus::Refused},
                                {"deferred", TDeliveryStatus::Deferred},   {"uncertain", TDeliveryStatus::Uncertain},
                                {"sending", TDeliveryStatus::Uncertain}};

struct Row {
  std::size_t line;
  std::vector<std::string> recipients;
  const Status* status;
  std::string text;
};

Row RowOf(std::string_view piece) {
  static const std::vector<std::vector<std::string>> kRecipients[] = {
      {{"a@x.test"}}, {{"b@x.test"}, {"c@x.test"}, {"b@x.test", "c@x.test"}}, {{"d@x.test"}}};
  const unsigned char pick = piece.empty() ? 0 : static_cast<unsigned char>(piece[0]);
  const std::size_t line = pick % 3;
  const auto& choices = kRecipients[line];
  return {line + 1, choices[(pick / 3) % choices.size()], &kStatuses[(pick / 9) % std::size(kStatuses)],
          std::string(piece.empty() ? piece : piece.substr(1))};
}

std::vector<Row> Rows(std::string_view bytes) {
  std::vector<Row> rows;
  for (std::size_t start = 0; start <= bytes.size();) {
    const std::size_t end = std::min(bytes.find('\0', start), bytes.size());
    rows.push_back(RowOf(bytes.substr(start, end - start)));
    start = end + 1;
  }
  return rows;
}

// Where each record of `text` starts, and where the last one ends.
std::vector<std::size_t> RecordBounds(std::string_view text) {
  std::vector<std::size_t> bounds;
  const TCsvReader* self = nullptr;
  TCsvReader reader([&](const std::vector<std::string>&) { bounds.push_back(self->CompleteBytes()); });
  self = &reader;
  reader.Feed(text);
  bounds.push_back(reader.CompleteBytes());
  return bounds;
}

// The state read from the file and checked, or none when it is refused.
std::optional<TJournalState> CheckedState(const fuzz::MemoryFile& file, std::size_t size) {
  try {
    TJournalState state = TJournalState::Read(file.Path());
    FUZZ_CHECK(state.CompleteBytes() <= size, "what is read ends within the file");
    state.Check(kFingerprint, TStringListAddresses(kLines));
    return state;
  } catch (const Exception&) {
    return std::nullopt;
  }
}

void WrittenJournal(const fuzz::MemoryFile& file, std::uint8_t mode, std::string_view rest) {
  const std::vector<Row> rows = Rows(rest);
  file.Rewrite("");
  std::map<std::pair<std::size_t, std::string>, const Status*> last;
  const bool relayColumn = (mode & 0x80) != 0;
  {
    const auto journal = TJournal::CreateNew(file.Path(), relayColumn);
    journal->RecordStart(kFingerprint);
    for (const Row& row : rows) {
      journal->Record(row.line, row.recipients, row.status->name, {250, {}, row.text}, row.text);
      for (const std::string& address : row.recipients) last[{row.line, address}] = row.status;
    }
  }
  const std::string written = file.Contents();
  const std::optional<TJournalState> state = CheckedState(file, written.size());
  FUZZ_CHECK(state.has_value(), "a journal as TJournal wrote it passes the checks");
  FUZZ_CHECK(state->CompleteBytes() == written.size(), "every row TJournal wrote is complete");
  FUZZ_CHECK(state->HasRelayColumn() == relayColumn, "the relay column is read as written");
  for (const auto& [where, status] : last) {
    const auto& [line, address] = where;
    const bool inFlight = status->name == "sending";
    FUZZ_CHECK(state->StatusOf(line, address) == status->read, "each recipient has the status of its last row");
    FUZZ_CHECK(state->EndedInFlight(line, address) == inFlight, "only a last \"sending\" row is in flight");
  }

  // Records: the header, "started", the rows; any of the last two but the final one goes.
  const std::vector<std::size_t> bounds = RecordBounds(written);
  const std::size_t records = bounds.size() - 1;
  const std::size_t removed = 1 + (mode >> 1) % (records - 2);
  std::string shortened = written.substr(0, bounds[removed]) + written.substr(bounds[removed + 1]);
  file.Rewrite(shortened);
  FUZZ_CHECK(!CheckedState(file, shortened.size()), "a journal with a row removed before its last is refused");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const fuzz::MemoryFile file;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if ((data[0] & 1) == 0) {
    file.Rewrite(rest);
    CheckedState(file, rest.size());
  } else {
    WrittenJournal(file, data[0], rest);
  }
  return 0;
}
