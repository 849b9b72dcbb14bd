#include "app/cli/NewFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/FileDescriptor.h"
#include "platform/PlatformMessages.h"

void WriteNewFile(const std::string& path, std::string_view text) {
  const TFileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (!file.IsOpen()) {
    if (errno == EEXIST) throw ENewFileRefused(Format(SNewFileExists, {path}));
    throw ENewFileRefused(Format(SNewFileFailed, {path, std::strerror(errno)}));
  }
  for (std::size_t written = 0; written < text.size();) {
    const ssize_t n = ::write(file.Get(), text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const std::string why = std::strerror(errno);
      ::unlink(path.c_str());  // half a file is worse than none
      throw Exception(Format(SNewFileFailed, {path, why}));
    }
    written += static_cast<std::size_t>(n);
  }
}
