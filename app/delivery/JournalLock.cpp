#include "app/delivery/JournalLock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>

#include "app/delivery/JournalState.h"
#include "platform/PlatformMessages.h"

// The journal itself is locked rather than a lock file named after it: a journal reached by another
// path (a link, another relative path) is still the one file, and there is no lock file whose removal
// by hand would let a second run in. The locks are open file description locks (F_OFD_SETLK): unlike
// a classic POSIX lock, one belongs to its open file alone, so the journal's other opens and closes
// in this process never drop it and a second run in the same process (the window) is refused too;
// like a classic one, it goes with the process. It does not tell its holder, though (F_OFD_GETLK
// reports l_pid -1): hence the PID note.
//
// Byte 0 is the run's, held for its whole life. Byte 1 guards the note: the holder writes its PID
// and removes the note only while holding byte 1, and a refused run reads it only while holding
// byte 1, so it never reads a note between another run's lock and its PID, nor one a killed run left.
namespace {

constexpr off_t kRunByte = 0;
constexpr off_t kNoteByte = 1;

enum class Wait { No, Yes };

// 0 once set, or the error: EAGAIN or EACCES when another open file holds it (only with Wait::No).
int LockByte(int fd, short type, off_t byte, Wait wait) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = byte;
  range.l_len = 1;
  while (::fcntl(fd, wait == Wait::Yes ? F_OFD_SETLKW : F_OFD_SETLK, &range) != 0)
    if (errno != EINTR) return errno;
  return 0;
}

[[noreturn]] void RaiseLockError(const std::string& path, int error) {
  throw EStreamError(Format(SJournalLockError, {path, std::strerror(error)}));
}

TFileDescriptor OpenJournal(const std::string& path, TJournalLock::Journal journal) {
  const bool isNew = journal == TJournalLock::Journal::New;
  TFileDescriptor file(::open(path.c_str(), O_RDWR | O_CLOEXEC | (isNew ? O_CREAT : 0), 0644));
  if (file.IsOpen()) return file;
  if (isNew) throw EFCreateError(Format(SFCreateError, {path}));
  if (errno == ENOENT) throw Exception(Format(SJournalMissing, {path}));
  throw EFOpenError(Format(SFOpenError, {path}));
}

// Beside the journal whatever path a run names it by.
std::string NotePath(const std::string& journal) {
  std::error_code failed;
  const std::filesystem::path resolved = std::filesystem::canonical(journal, failed);
  return (failed ? journal : resolved.string()) + ".pid";
}

// Without a note a refused run cannot name the process; the lock holds all the same.
void WriteNote(const std::string& path) {
  const TFileDescriptor note(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (note.IsOpen() && ::write(note.Get(), pid.data(), pid.size()) < 0) ::unlink(path.c_str());
}

std::string ReadNote(const std::string& path) {
  const TFileDescriptor note(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  char text[24];
  const ssize_t got = note.IsOpen() ? ::read(note.Get(), text, sizeof text) : -1;
  pid_t pid = 0;
  if (got > 0) std::from_chars(text, text + got, pid);
  return pid > 0 ? std::to_string(pid) : "unknown";
}

}  // namespace

TJournalLock::TJournalLock(const std::string& path, Journal journal)
    : file_(OpenJournal(path, journal)), notePath_(NotePath(path)) {
  if (const int error = LockByte(file_.Get(), F_WRLCK, kNoteByte, Wait::Yes)) RaiseLockError(path, error);
  if (const int error = LockByte(file_.Get(), F_WRLCK, kRunByte, Wait::No)) {
    if (error != EAGAIN && error != EACCES) RaiseLockError(path, error);
    throw EJournalInUse(Format(SJournalInUse, {path, ReadNote(notePath_)}));  // closing drops the note's byte
  }
  WriteNote(notePath_);
  LockByte(file_.Get(), F_UNLCK, kNoteByte, Wait::No);
}

TJournalLock::~TJournalLock() {
  // The note's byte stays held until the journal closes and both locks go at once: a run refused
  // meanwhile still finds the note.
  LockByte(file_.Get(), F_WRLCK, kNoteByte, Wait::Yes);
  ::unlink(notePath_.c_str());
}
