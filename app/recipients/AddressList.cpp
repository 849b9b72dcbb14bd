/*
 * Hands lines to a callback one at a time, from memory or from a file read in blocks, until they
 * run out or it returns false.
 */
#include "app/recipients/AddressList.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "app/input/MemoLineSplitter.h"
#include "platform/Exception.h"
#include "platform/PlatformMessages.h"

void TStringListAddresses::ForEach(const OnLine& onLine) const {
  for (std::size_t index = 0; index < lines_.Count(); ++index)
    if (!onLine(index, lines_[index])) return;
}

// Opens path_, not the moved-from parameter, so path_ must stay declared before fd_.
TAddressFile::TAddressFile(std::string path) : path_(std::move(path)), fd_(::open(path_.c_str(), O_RDONLY | O_CLOEXEC)) {
  if (fd_ < 0) throw EFOpenError(Format(SFOpenError, {path_}));
}

TAddressFile::~TAddressFile() { ::close(fd_); }

void TAddressFile::ForEach(const OnLine& onLine) const {
  std::size_t index = 0;
  TMemoLineSplitter splitter([&](std::string_view line) { return onLine(index++, line); });
  std::array<char, 65536> block;
  off_t offset = 0;
  for (;;) {
    // pread leaves the descriptor's own position alone, so each pass starts at offset 0, even
    // inside another.
    const ssize_t got = ::pread(fd_, block.data(), block.size(), offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw EReadError(std::string(SReadError));
    if (got == 0) break;
    offset += got;
    if (!splitter.Feed(std::string_view(block.data(), static_cast<std::size_t>(got)))) return;
  }
  // Reached only at the end of the file, not when the callback stopped the pass.
  splitter.Finish();
}
