#pragma once
// A file in memory (memfd) for the whole run of a target, which the code under test opens by its
// /proc/self/fd path: rewritten for every input, it costs no disk work and leaves nothing behind.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "FuzzCheck.h"

namespace fuzz {

class MemoryFile {
public:
  MemoryFile() : fd_(::memfd_create("fuzz", MFD_CLOEXEC)) { FUZZ_CHECK(fd_ >= 0, "a memory file is made"); }
  ~MemoryFile() { ::close(fd_); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  std::string Path() const { return "/proc/self/fd/" + std::to_string(fd_); }
  void Rewrite(std::string_view bytes) const {
    FUZZ_CHECK(::ftruncate(fd_, 0) == 0, "the memory file is emptied");
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t written = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
      FUZZ_CHECK(written > 0, "the memory file takes the bytes");
      done += static_cast<std::size_t>(written);
    }
  }
  std::string Contents() const {
    struct stat status {};
    FUZZ_CHECK(::fstat(fd_, &status) == 0, "the memory file has a size");
    std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
    FUZZ_CHECK(::pread(fd_, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()),
               "the memory file gives its bytes back");
    return bytes;
  }

private:
  int fd_;
};

}  // namespace fuzz
