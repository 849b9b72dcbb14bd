#include "app/delivery/JournalState.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <memory>

#include "app/recipients/Csv.h"
#include "app/delivery/Journal.h"
#include "platform/Exception.h"
#include "platform/PlatformMessages.h"

namespace {

enum Column { kTime, kLine, kRecipients, kStatus, kCode, kEnhanced, kText, kColumns };

std::optional<TDeliveryStatus> StatusNamed(std::string_view name) {
  if (name == SendingStatus) return TDeliveryStatus::Uncertain;
  for (const auto status : {TDeliveryStatus::Delivered, TDeliveryStatus::Refused, TDeliveryStatus::Deferred,
                            TDeliveryStatus::Uncertain})
    if (StatusName(status) == name) return status;
  return std::nullopt;
}

std::vector<std::string_view> Addresses(std::string_view recipients) {
  std::vector<std::string_view> addresses;
  while (!recipients.empty()) {
    const std::size_t blank = recipients.find(' ');
    if (blank != 0) addresses.push_back(recipients.substr(0, blank));
    if (blank == std::string_view::npos) break;
    recipients.remove_prefix(blank + 1);
  }
  return addresses;
}

struct Descriptor {
  explicit Descriptor(int value) : fd(value) {}
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  int fd;
};

}  // namespace

TJournalState TJournalState::Read(const std::string& path) {
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.fd < 0) throw Exception(Format(SJournalMissing, {path}));
  TJournalState state;
  state.path_ = path;
  TCsvReader reader([&state](const std::vector<std::string>& fields) { state.Take(fields); });
  std::array<char, 65536> block;
  for (;;) {
    const ssize_t got = ::read(file.fd, block.data(), block.size());
    if (got < 0) throw EReadError(std::string(SReadError));
    if (got == 0) break;
    reader.Feed(std::string_view(block.data(), static_cast<std::size_t>(got)));
  }
  if (!state.headerSeen_) throw Exception(Format(SNotAJournal, {path}));
  state.completeBytes_ = reader.CompleteBytes();
  return state;
}

void TJournalState::Take(const std::vector<std::string>& fields) {
  if (!headerSeen_) {
    std::string header;
    for (const std::string& field : fields) header += (header.empty() ? "" : ",") + field;
    if (header != JournalHeader) throw Exception(Format(SNotAJournal, {path_}));
    headerSeen_ = true;
    return;
  }
  if (fields.size() != kColumns) return;
  if (fields[kStatus] == StartedStatus) {
    fingerprints_.push_back(fields[kText].starts_with(FingerprintPrefix) ? fields[kText].substr(FingerprintPrefix.size())
                                                                         : fields[kText]);
    return;
  }
  std::size_t lineNumber = 0;
  const std::string& line = fields[kLine];
  if (std::from_chars(line.data(), line.data() + line.size(), lineNumber).ec != std::errc()) return;
  const std::optional<TDeliveryStatus> status = StatusNamed(fields[kStatus]);
  if (!status) return;
  const bool inFlight = fields[kStatus] == SendingStatus;
  for (const std::string_view address : Addresses(fields[kRecipients])) Settle(lineNumber, address, *status, inFlight);
}

void TJournalState::Settle(std::size_t lineNumber, std::string_view address, TDeliveryStatus status, bool inFlight) {
  std::vector<Entry>& entries = lines_[lineNumber];
  for (Entry& entry : entries)
    if (entry.address == address) {
      entry.status = status;
      entry.inFlight = inFlight;
      return;
    }
  entries.push_back({std::string(address), status, inFlight});
}

void TJournalState::CheckFingerprint(std::string_view fingerprint) const {
  for (const std::string& recorded : fingerprints_)
    if (recorded != fingerprint) throw Exception(Format(SJournalOfOtherList, {path_}));
}

const TJournalState::Entry* TJournalState::Find(std::size_t lineNumber, std::string_view address) const {
  const auto found = lines_.find(lineNumber);
  if (found == lines_.end()) return nullptr;
  for (const Entry& entry : found->second)
    if (entry.address == address) return &entry;
  return nullptr;
}

std::optional<TDeliveryStatus> TJournalState::StatusOf(std::size_t lineNumber, std::string_view address) const {
  const Entry* entry = Find(lineNumber, address);
  return entry ? std::optional(entry->status) : std::nullopt;
}

bool TJournalState::EndedInFlight(std::size_t lineNumber, std::string_view address) const {
  const Entry* entry = Find(lineNumber, address);
  return entry && entry->inFlight;
}
