#include "app/cli/NewFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/FileDescriptor.h"
#include "platform/PlatformMessages.h"

namespace {

[[noreturn]] void Refuse(const std::string& path, int error) {
  if (error == EEXIST) throw ENewFileRefused(Format(SNewFileExists, {path}));
  throw ENewFileRefused(Format(SNewFileFailed, {path, std::strerror(error)}));
}

void WriteWhole(const TFileDescriptor& file, std::string_view text, const std::string& path) {
  for (std::size_t written = 0; written < text.size();) {
    const ssize_t n = ::write(file.Get(), text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw Exception(Format(SNewFileFailed, {path, std::strerror(errno)}));
    written += static_cast<std::size_t>(n);
  }
}

}  // namespace

// The text goes into a file without a name in the target's folder, which is linked at `path` only
// once whole: a process killed while writing leaves nothing behind, and the link, like O_EXCL,
// never replaces a file that is there. Where the file system has no unnamed files, the file is
// made at `path` with O_EXCL and removed when writing fails.
void WriteNewFile(const std::string& path, std::string_view text) {
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  const TFileDescriptor unnamed(::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644));
  if (unnamed.IsOpen()) {
    if (::access(path.c_str(), F_OK) == 0) Refuse(path, EEXIST);
    WriteWhole(unnamed, text, path);
    const std::string self = "/proc/self/fd/" + std::to_string(unnamed.Get());
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) Refuse(path, errno);
    return;
  }
  if (errno != EOPNOTSUPP && errno != EISDIR) Refuse(path, errno);
  const TFileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (!file.IsOpen()) Refuse(path, errno);
  try {
    WriteWhole(file, text, path);
  } catch (const Exception&) {
    ::unlink(path.c_str());  // half a file is worse than none
    throw;
  }
}
