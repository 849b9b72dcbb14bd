/*
 * Rebuilds from a journal's rows what an earlier run did, so that a resume can ask what became of
 * each address. Read feeds the file through the CSV reader into Take, which settles the header
 * first, then stores fingerprints and the latest outcome of each recipient word and follows the
 * chain. A wrong row after the header does not stop the reading: the earliest problem waits in
 * problem_ until Check weighs it against what the address list shows. StatusOf and EndedInFlight
 * do not look at problem_, so Check has to come before them.
 */
#include "app/delivery/JournalState.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <unordered_set>

#include "app/delivery/Journal.h"
#include "app/recipients/AddressList.h"
#include "app/recipients/Csv.h"
#include "message/IdEMailAddress.h"
#include "platform/Exception.h"
#include "platform/FileDescriptor.h"
#include "platform/PlatformMessages.h"

namespace {

// Positions in a row without the relay column. With it the chain stands at position 8, so
// FollowChain takes the last field instead of using kChain.
enum Column { kTime, kLine, kRecipients, kStatus, kCode, kEnhanced, kText, kChain };

// Both the lookup of a name and the list in the error message run over this array: a status left
// out here would be reported as one the journal never writes.
constexpr TDeliveryStatus kOutcomes[] = {TDeliveryStatus::Delivered, TDeliveryStatus::Refused,
                                         TDeliveryStatus::Deferred,  TDeliveryStatus::Uncertain,
                                         TDeliveryStatus::Suppressed, TDeliveryStatus::Duplicate};

std::optional<TDeliveryStatus> StatusNamed(std::string_view name) {
  // Shares its value with a row that records Uncertain outright; TakeRow keeps the two apart
  // through inFlight.
  if (name == SendingStatus) return TDeliveryStatus::Uncertain;
  for (const TDeliveryStatus status : kOutcomes)
    if (StatusName(status) == name) return status;
  return std::nullopt;
}

// Every status the journal writes, for the message about a row with another.
std::string WrittenStatuses() {
  std::string text = std::string(StartedStatus) + ", " + std::string(SendingStatus);
  for (const TDeliveryStatus status : kOutcomes) text += ", " + std::string(StatusName(status));
  return text;
}

// A row's recipients are joined by blanks, and an address may hold blanks itself (a quoted local
// part, a line that is no address): the journal knows a recipient by its words.
std::vector<std::string_view> Words(std::string_view recipients) {
  std::vector<std::string_view> words;
  while (!recipients.empty()) {
    const std::size_t blank = recipients.find(' ');
    // A blank at position 0 is a leading or doubled one and yields no word: " a  b" gives "a" and
    // "b". The views point into the argument, which must outlive them.
    if (blank != 0) words.push_back(recipients.substr(0, blank));
    if (blank == std::string_view::npos) break;
    recipients.remove_prefix(blank + 1);
  }
  return words;
}

std::optional<std::size_t> LineNumber(const std::string& text) {
  std::size_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // The whole field must be digits: "12x", "-1", an empty field and a number too large for size_t
  // are refused. "0" passes here and is caught by ListProblem.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

// Whether `word` is a word of `recipients` read from a list line as the run reads them
// (TCampaign::Prepare), which is how the journal spells them.
bool Holds(const TIdEMailAddressList& recipients, std::string_view word) {
  for (std::size_t i = 0; i < recipients.Count(); ++i)
    for (const std::string_view own : Words(recipients[i].Address))
      if (own == word) return true;
  return false;
}

}  // namespace

TJournalState TJournalState::Read(const std::string& path) {
  const TFileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.IsOpen()) throw Exception(Format(SJournalMissing, {path}));
  TJournalState state;
  state.path_ = path;
  TCsvReader reader([&state](const std::vector<std::string>& fields) { state.Take(fields); });
  std::array<char, 65536> block;
  for (;;) {
    const ssize_t got = ::read(file.Get(), block.data(), block.size());
    if (got < 0) throw EReadError(std::string(SReadError));
    if (got == 0) break;
    reader.Feed(std::string_view(block.data(), static_cast<std::size_t>(got)));
  }
  // No complete row came out, as with an empty file; a wrong first row has already thrown in
  // TakeHeader.
  if (state.rows_ == 0) throw Exception(Format(SNotAJournal, {path}));
  state.completeBytes_ = reader.CompleteBytes();
  return state;
}

void TJournalState::Take(const std::vector<std::string>& fields) {
  if (++rows_ == 1) return TakeHeader(fields);
  // Only a row that TakeRow accepts reaches the chain, so FollowChain can rely on the header's
  // field count. A rejected row leaves the chain where it was; if later rows then fail to match,
  // the rejected row still is the one reported, being earlier.
  if (TakeRow(fields)) FollowChain(fields);
}

void TJournalState::TakeHeader(const std::vector<std::string>& fields) {
  std::string header;
  for (const std::string& field : fields) header += (header.empty() ? "" : ",") + field;
  if (header == JournalHeader || header == RelayJournalHeader) {
    relayColumn_ = header == RelayJournalHeader;
    // kChain is 7, so a row has 8 fields, or 9 with the relay.
    columns_ = kChain + (relayColumn_ ? 2 : 1);  // the relay column stands before the chain
    chain_.emplace();
  } else if (header == UnchainedJournalHeader) {
    columns_ = kChain;  // written before the chain column: read without it
  } else {
    throw Exception(Format(SNotAJournal, {path_}));
  }
}

// Settles what the row says; false, with its problem noted, for a row the journal never writes.
bool TJournalState::TakeRow(const std::vector<std::string>& fields) {
  const auto wrong = [this](std::string text) {
    Note(problem_, {rows_, Problem::Row, std::move(text)});
    return false;
  };
  // This check comes first because the lines below index the fields by Column.
  if (fields.size() != columns_)
    return wrong("has " + std::to_string(fields.size()) + " fields where the header has " + std::to_string(columns_));
  const std::string& status = fields[kStatus];
  if (status == StartedStatus) {
    // Kept without the prefix, since Check compares the bare fingerprint. Each such row adds one,
    // and its line and recipients are not looked at.
    fingerprints_.push_back(fields[kText].starts_with(FingerprintPrefix) ? fields[kText].substr(FingerprintPrefix.size())
                                                                         : fields[kText]);
    return true;
  }
  const std::optional<TDeliveryStatus> outcome = StatusNamed(status);
  if (!outcome)
    return wrong("has the status '" + status + "', which the journal never writes (it writes " + WrittenStatuses() + ")");
  const std::optional<std::size_t> lineNumber = LineNumber(fields[kLine]);
  if (!lineNumber) return wrong("has '" + fields[kLine] + "' for its line, which is no line number");
  const std::vector<std::string_view> words = Words(fields[kRecipients]);
  if (words.empty()) return wrong("names no recipient");
  const bool inFlight = status == SendingStatus;
  for (const std::string_view word : words) Settle(*lineNumber, word, *outcome, inFlight);
  return true;
}

void TJournalState::FollowChain(const std::vector<std::string>& fields) {
  if (!chain_) return;
  // The chain value covers the fields before it, not itself, so the last field is held back and
  // compared with what the chain yields for the rest.
  const std::vector<std::string_view> row(fields.begin(), fields.end() - 1);
  if (fields.back() != chain_->Next(row))
    Note(problem_,
         {rows_, Problem::Chain, "does not follow the row before it: a row before it was removed, or it was changed"});
}

// The last row wins. If row 5 says a word is being sent and row 6 that it was delivered, the entry
// ends as Delivered and not in flight, while firstRow stays 5.
void TJournalState::Settle(std::size_t lineNumber, std::string_view word, TDeliveryStatus status, bool inFlight) {
  std::vector<Entry>& entries = lines_[lineNumber];
  for (Entry& entry : entries)
    if (entry.word == word) {
      entry.status = status;
      entry.inFlight = inFlight;
      return;
    }
  entries.push_back({std::string(word), status, inFlight, rows_});
}

void TJournalState::Check(std::string_view fingerprint, const TAddressList& lines) const {
  // Compared before any row is blamed: with another list, untouched rows would look edited.
  for (const std::string& recorded : fingerprints_)
    if (recorded != fingerprint) throw Exception(Format(SJournalOfOtherList, {path_}));
  Earliest earliest = ListProblem(lines);
  // The two compete by row, then by kind: a chain break at row 4 beats a list problem at row 7 but
  // loses to one at row 4.
  if (problem_) Note(earliest, *problem_);
  if (earliest)
    throw Exception(Format(SJournalEdited, {path_, "row " + std::to_string(earliest->row) + " " + earliest->text}));
}

void TJournalState::Note(Earliest& earliest, Problem problem) {
  if (!earliest || problem < *earliest) earliest = std::move(problem);
}

// The earliest row that names a line `lines` does not have, or a recipient its line does not hold.
TJournalState::Earliest TJournalState::ListProblem(const TAddressList& lines) const {
  Earliest earliest;
  const auto note = [&earliest](std::size_t row, std::string text) {
    Note(earliest, {row, Problem::List, std::move(text)});
  };
  std::size_t count = 0;
  std::unordered_set<std::size_t> seen;
  TIdEMailAddressList recipients;
  // The first pass checks the lines the list hands over and marks in `seen` those the journal
  // names; what stays unmarked is left to the second pass. `count` ends as the number of the last
  // line handed over.
  lines.ForEach([&](std::size_t index, std::string_view line) {
    count = index + 1;
    const auto found = lines_.find(count);
    if (found == lines_.end()) return true;
    seen.insert(count);
    recipients.SetAddressesText(line);
    for (const Entry& entry : found->second)
      if (!Holds(recipients, entry.word))
        note(entry.firstRow, "names " + entry.word + " for line " + std::to_string(count) +
                                 " of the list, which does not hold that address");
    return true;
  });
  // The map has no order, but Note keeps the smallest row, so the row reported does not depend on
  // it.
  for (const auto& [lineNumber, entries] : lines_) {
    if (seen.contains(lineNumber)) continue;
    const bool inList = lineNumber >= 1 && lineNumber <= count;  // a line no row of a CSV list starts on
    for (const Entry& entry : entries)
      note(entry.firstRow, inList ? "names " + entry.word + " for line " + std::to_string(lineNumber) +
                                        " of the list, which holds no address"
                                  : "names line " + std::to_string(lineNumber) +
                                        ", which the list does not have (it has " + std::to_string(count) + " lines)");
  }
  return earliest;
}

const TJournalState::Entry* TJournalState::FindWord(std::size_t lineNumber, std::string_view word) const {
  const auto found = lines_.find(lineNumber);
  if (found == lines_.end()) return nullptr;
  for (const Entry& entry : found->second)
    if (entry.word == word) return &entry;
  return nullptr;
}

// An address's words were always written together, so its first word's entry holds its outcome.
const TJournalState::Entry* TJournalState::Find(std::size_t lineNumber, std::string_view address) const {
  // Every word must be known on that line, or the address counts as not recorded; an address
  // without words gives null too.
  const Entry* first = nullptr;
  for (const std::string_view word : Words(address)) {
    const Entry* entry = FindWord(lineNumber, word);
    if (!entry) return nullptr;
    if (!first) first = entry;
  }
  return first;
}

// An empty result means that the journal has no outcome for this address on this line, which
// differs from Uncertain.
std::optional<TDeliveryStatus> TJournalState::StatusOf(std::size_t lineNumber, std::string_view address) const {
  const Entry* entry = Find(lineNumber, address);
  return entry ? std::optional(entry->status) : std::nullopt;
}

bool TJournalState::EndedInFlight(std::size_t lineNumber, std::string_view address) const {
  const Entry* entry = Find(lineNumber, address);
  return entry && entry->inFlight;
}
