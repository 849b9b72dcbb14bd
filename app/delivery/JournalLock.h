#pragma once
// One run at a time on a journal. Two runs on one journal (one thought dead, a closed terminal, and
// a resume of it) would each send what the other sends. A run holds the lock on its journal from
// before it reads it until it has closed it; a second run is refused at once with the first one's
// process ID, which the holder keeps in "<journal>.pid" beside the journal (its path with links
// resolved). The kernel releases the lock of a process that dies however it dies, so a killed run
// blocks no one.
#include <string>
#include <string_view>

#include "platform/Exception.h"
#include "platform/FileDescriptor.h"

inline constexpr std::string_view SJournalInUse =
    "The journal %s is in use by another run (process %s): two runs on one journal would send its mails "
    "twice. Let that run end, or stop it, first";
inline constexpr std::string_view SJournalLockError = "Cannot lock the journal %s: %s";

class EJournalInUse : public Exception {
public:
  using Exception::Exception;
};

class TJournalLock {
public:
  enum class Journal { New, Existing };

  // Locks the journal at `path`, made empty when `journal` is New and there is none; an Existing
  // one that is missing fails with Exception SJournalMissing. Held by another run: EJournalInUse;
  // on a file system without such locks: EStreamError SJournalLockError.
  TJournalLock(const std::string& path, Journal journal);
  // Removes the PID note and releases the lock.
  ~TJournalLock();
  TJournalLock(const TJournalLock&) = delete;
  TJournalLock& operator=(const TJournalLock&) = delete;

private:
  TFileDescriptor file_;  // the journal, open for as long as the lock is held
  std::string notePath_;
};
