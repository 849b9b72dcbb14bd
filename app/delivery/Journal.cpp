/*
 * Appends a campaign's outcomes to its CSV journal and keeps them moving to the disk. CreateNew or
 * Continue readies the file, then RecordStart and Record both pass through WriteRow, which stamps,
 * chains and writes the row and sets dirty_. The flusher thread swaps that flag back and syncs.
 * The row buffer and the chain have no lock, so calls that record must not overlap; the mutex
 * guards only stopping_.
 */
#include "app/delivery/Journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "app/delivery/JournalState.h"
#include "app/recipients/Csv.h"
#include "platform/Exception.h"
#include "platform/PlatformMessages.h"

namespace {

[[noreturn]] void RaiseWriteError(const std::string& path, int error) {
  throw EStreamError(Format(SJournalWriteError, {path, std::strerror(error)}));
}

// With milliseconds: rates and pauses show in the journal.
std::string UtcNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // The part of the time below a second: 1700000000042 ms leaves 42, printed as ".042Z".
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm parts{};
  ::gmtime_r(&seconds, &parts);
  char text[40];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
  std::snprintf(text + length, sizeof text - length, ".%03dZ", static_cast<int>(millis));
  return text;
}

// A write may take only part of the bytes: if 120 of 300 go out, the next turn writes the other
// 180. A signal's interruption is simply tried again.
void WriteAll(const std::string& path, int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    // A write of zero bytes sets no errno, so it is reported as a full disk.
    if (written <= 0) RaiseWriteError(path, written < 0 ? errno : ENOSPC);
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

std::string Joined(const std::vector<std::string>& recipients) {
  std::string text;
  for (const std::string& address : recipients) {
    if (!text.empty()) text += ' ';
    text += address;
  }
  return text;
}

}  // namespace

std::unique_ptr<TJournal> TJournal::CreateNew(const std::string& path, bool relayColumn) {
  // No O_EXCL: the campaign's journal lock has by then created the file, still empty. The size
  // check below tells a used journal from that one.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) throw EFCreateError(Format(SFCreateError, {path}));
  struct stat status {};
  if (::fstat(fd, &status) == 0 && status.st_size > 0) {
    ::close(fd);
    throw Exception(Format(SJournalExists, {path}));
  }
  // From here the object owns the descriptor and closes it even if writing the header throws. The
  // header is not part of the chain.
  std::unique_ptr<TJournal> journal(new TJournal(path, fd, TJournalChain(), relayColumn));
  std::string header(relayColumn ? RelayJournalHeader : JournalHeader);
  header += "\r\n";
  WriteAll(path, fd, header);
  return journal;
}

std::unique_ptr<TJournal> TJournal::Continue(const std::string& path, const TJournalState& earlier) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) throw EFOpenError(Format(SFOpenError, {path}));
  std::unique_ptr<TJournal> journal(new TJournal(path, fd, earlier.Chain(), earlier.HasRelayColumn()));
  // With 940 complete bytes in a file of 1000, the last 60 go, and O_APPEND puts the next row at
  // byte 940.
  if (::ftruncate(fd, static_cast<off_t>(earlier.CompleteBytes())) != 0) RaiseWriteError(path, errno);
  return journal;
}

TJournal::TJournal(std::string path, int fd, std::optional<TJournalChain> chain, bool relayColumn)
    : path_(std::move(path)), fd_(fd), chain_(std::move(chain)), relayColumn_(relayColumn), flusher_([this] { FlushEverySecond(); }) {}

TJournal::~TJournal() {
  // The thread syncs fd_, so it must have ended before the descriptor is closed.
  StopFlusher();
  ::fdatasync(fd_);
  ::close(fd_);
}

void TJournal::RecordStart(std::string_view fingerprint) {
  WriteRow("", "", StartedStatus, {0, {}, std::string(FingerprintPrefix) + std::string(fingerprint)}, {});
}

void TJournal::Record(std::size_t lineNumber, const std::vector<std::string>& recipients, std::string_view status,
                      const TSmtpReply& reply, std::string_view relay) {
  WriteRow(std::to_string(lineNumber), Joined(recipients), status, reply, relay);
}

void TJournal::WriteRow(std::string_view lineNumber, std::string_view recipients, std::string_view status,
                        const TSmtpReply& reply, std::string_view relay) {
  const std::string time = UtcNow();
  // Code 0 stands for no reply code and leaves the field empty, as in the "started" row.
  const std::string code = reply.code == 0 ? std::string() : std::to_string(reply.code);
  std::vector<std::string_view> fields = {time, lineNumber, recipients, status, code, reply.enhanced, reply.text};
  if (relayColumn_) fields.push_back(relay);
  // Added last, since its value covers all fields before it, the relay included. The view stays
  // valid until the next row, because the chain keeps the string.
  if (chain_) fields.push_back(chain_->Next(fields));
  row_.clear();
  AppendCsvRecord(row_, fields);
  WriteAll(path_, fd_, row_);  // one write: a row is on file whole or, after a crash, cut at its end
  // Set after the write: set earlier, the flusher could clear it and sync before the row was in
  // the file.
  dirty_ = true;
}

void TJournal::Sync() {
  dirty_ = false;
  if (::fdatasync(fd_) != 0) RaiseWriteError(path_, errno);
}

void TJournal::StopFlusher() {
  if (!flusher_.joinable()) return;
  {
    // Changing the flag under the mutex keeps the wake-up from falling between the flusher's test
    // and its wait, which would delay closing by up to a second.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  flusher_.join();
}

void TJournal::FlushEverySecond() {
  std::unique_lock<std::mutex> lock(mutex_);
  // A timeout enters the body, a stop ends the loop, and the destructor does the last sync. The
  // flag is cleared before syncing, so a row written meanwhile is caught next time. Recording
  // never takes this mutex and does not wait for it.
  while (!wake_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_; }))
    if (dirty_.exchange(false)) ::fdatasync(fd_);
}
