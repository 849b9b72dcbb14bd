#include "platform/Stream.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/Exception.h"
#include "platform/PlatformMessages.h"

void TStream::ReadBuffer(void* buffer, std::size_t count) {
  auto* bytes = static_cast<char*>(buffer);
  while (count > 0) {
    const std::size_t got = Read(bytes, count);
    if (got == 0) throw EReadError(std::string(SReadError));
    bytes += got;
    count -= got;
  }
}

namespace {

// Files of /proc and /sys report sizes that are not their contents (0, or a page for a few bytes).
bool IsKernelPseudoFile(int fd) {
  struct statfs filesystem {};
  if (::fstatfs(fd, &filesystem) != 0) return true;
  return filesystem.f_type == PROC_SUPER_MAGIC || filesystem.f_type == SYSFS_MAGIC;
}

// Opens without waiting (a FIFO would wait for a writer), then keeps only a regular file.
int OpenRegularFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) throw EFOpenError(Format(SFOpenError, {path}));
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || IsKernelPseudoFile(fd)) {
    ::close(fd);
    throw EFOpenError(Format(SFNotRegular, {path}));
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace

TFileStream::TFileStream(const std::string& path, Mode mode) : path_(path) {
  if (mode == Mode::OpenRegular) {
    fd_ = OpenRegularFile(path);
  } else if (mode == Mode::OpenRead) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    // A directory opens on POSIX but is no file to read: refuse it as the platform does.
    if (fd_ >= 0 && (::fstat(fd_, &info) != 0 || S_ISDIR(info.st_mode))) {
      ::close(fd_);
      fd_ = -1;
    }
    if (fd_ < 0) throw EFOpenError(Format(SFOpenError, {path}));
  } else {
    // Truncated only when not empty already: on ext4 a truncation makes the last close flush the
    // new data to disk, which costs a staging file that is deleted right after some milliseconds.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    struct stat info {};
    if (fd_ >= 0 && (::fstat(fd_, &info) != 0 || (info.st_size != 0 && ::ftruncate(fd_, 0) != 0))) {
      ::close(fd_);
      fd_ = -1;
    }
    if (fd_ < 0) throw EFCreateError(Format(SFCreateError, {path}));
  }
}

TFileStream::~TFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t TFileStream::Read(void* buffer, std::size_t count) {
  for (;;) {
    const ssize_t got = ::read(fd_, buffer, count);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) throw EReadError(std::string(SReadError));
  }
}

void TFileStream::Write(const void* buffer, std::size_t count) {
  const auto* bytes = static_cast<const char*>(buffer);
  while (count > 0) {
    const ssize_t put = ::write(fd_, bytes, count);
    if (put < 0) {
      if (errno == EINTR) continue;
      throw EStreamError("Stream write error");
    }
    bytes += put;
    count -= static_cast<std::size_t>(put);
  }
}

std::int64_t TFileStream::Size() {
  struct stat info {};
  if (::fstat(fd_, &info) != 0) throw EStreamError("Stream read error");
  return info.st_size;
}

std::int64_t TFileStream::Position() { return ::lseek(fd_, 0, SEEK_CUR); }

void TFileStream::Seek(std::int64_t position) { ::lseek(fd_, position, SEEK_SET); }

std::size_t TMemoryStream::Read(void* buffer, std::size_t count) {
  const std::size_t n = std::min(count, bytes_.size() - std::min(position_, bytes_.size()));
  if (n > 0) std::memcpy(buffer, bytes_.data() + position_, n);
  position_ += n;
  return n;
}

void TMemoryStream::Write(const void* buffer, std::size_t count) {
  if (position_ > bytes_.size()) bytes_.resize(position_);
  bytes_.replace(position_, std::min(count, bytes_.size() - position_), static_cast<const char*>(buffer), count);
  position_ += count;
}

void TMemoryStream::Seek(std::int64_t position) { position_ = static_cast<std::size_t>(std::max<std::int64_t>(0, position)); }
