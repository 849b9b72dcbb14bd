#pragma once
// The journal of a campaign run: a CSV file (see Csv.h) with a header row and one row per outcome,
// written with one write(2) as soon as the outcome is known, so that a killed process loses nothing
// it had written. A thread of its own hands what was written to the disk (fdatasync) at least once
// a second while rows come in, and the journal does so once more when it closes.
//
// Columns: time (ISO 8601, UTC, with milliseconds), the address list's line number (from 1), the recipients (blank-
// separated), the status, the reply code, the enhanced status code, the reply text and the chain
// (JournalChain.h), which shows a row removed or changed by hand. Statuses: delivered, refused,
// deferred, uncertain as in ReplyOutcome.h; "sending" right before the final "." of a mail, so a
// crash at that moment leaves the line uncertain rather than forgotten; and "started" at the start
// of each run, its reply text the list's fingerprint ("sha256:<hex>").
//
// Journals written before the chain column have the header without it; a resumed run goes on
// writing such a journal without it, so that a file keeps one form. A run over several relays
// writes a "relay" column before the chain: the relay ("host:port") of each row's transaction,
// empty for rows without one. Its resumed runs keep that form; other journals keep theirs.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/delivery/JournalChain.h"
#include "app/delivery/ReplyOutcome.h"

inline constexpr std::string_view JournalHeader =
    "time,line,recipients,status,reply code,enhanced status code,reply text,chain";
inline constexpr std::string_view RelayJournalHeader =
    "time,line,recipients,status,reply code,enhanced status code,reply text,relay,chain";
inline constexpr std::string_view UnchainedJournalHeader =
    "time,line,recipients,status,reply code,enhanced status code,reply text";
inline constexpr std::string_view SendingStatus = "sending";
inline constexpr std::string_view StartedStatus = "started";
inline constexpr std::string_view FingerprintPrefix = "sha256:";

inline constexpr std::string_view SJournalExists =
    "The journal %s already exists; resume its run with it, or name another file";
inline constexpr std::string_view SJournalWriteError = "Cannot write to the journal %s: %s";

class TJournalState;

class TJournal {
public:
  // A new journal at `path` with its header row. A file that exists and is not empty is refused
  // (Exception SJournalExists): its rows would be lost or mixed with another run's. `relayColumn`:
  // with the relay column.
  static std::unique_ptr<TJournal> CreateNew(const std::string& path, bool relayColumn = false);
  // An existing journal, to add the rows of a resumed run after what `earlier` read of it: its
  // complete rows are kept and the rest, an unfinished row that a crash cut off, is dropped; the
  // chain goes on from its last row (none: a journal without the chain column).
  static std::unique_ptr<TJournal> Continue(const std::string& path, const TJournalState& earlier);

  TJournal(const TJournal&) = delete;
  TJournal& operator=(const TJournal&) = delete;
  ~TJournal();

  const std::string& Path() const { return path_; }
  void RecordStart(std::string_view fingerprint);
  // `relay` goes into the relay column, if the journal has one.
  void Record(std::size_t lineNumber, const std::vector<std::string>& recipients, std::string_view status,
              const TSmtpReply& reply, std::string_view relay = {});
  // Hands everything written to the disk now.
  void Sync();

private:
  TJournal(std::string path, int fd, std::optional<TJournalChain> chain, bool relayColumn);
  void WriteRow(std::string_view lineNumber, std::string_view recipients, std::string_view status,
                const TSmtpReply& reply, std::string_view relay);
  void StopFlusher();
  void FlushEverySecond();

  std::string path_;
  int fd_ = -1;
  std::optional<TJournalChain> chain_;
  bool relayColumn_;
  std::string row_;  // reused for every row
  std::atomic<bool> dirty_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread flusher_;  // last: started once everything it reads is set
};
