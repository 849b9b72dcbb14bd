/*
 * Reads a file whole through POSIX calls; the strict reader is the lenient one with a missing file
 * turned into an ENOENT error.
 */
#include "app/mailbox/MailboxFile.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "app/mailbox/MailboxError.h"
#include "platform/FileDescriptor.h"

namespace {

[[noreturn]] void FailToRead(const std::filesystem::path& path, int error) {
  throw EMailboxError("Cannot read " + path.string() + ": " + std::strerror(error));
}

}  // namespace

std::string ReadMailboxFile(const std::filesystem::path& path) {
  std::optional<std::string> text = ReadMailboxFileIfThere(path);
  if (!text) FailToRead(path, ENOENT);
  return std::move(*text);
}

std::optional<std::string> ReadMailboxFileIfThere(const std::filesystem::path& path) {
  const TFileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  // Takes errno when called, so it must run straight after the failed call, before another can
  // overwrite it.
  const auto fail = [&] { FailToRead(path, errno); };
  // Only a missing file counts as absent; a denied permission, say, still throws.
  if (!file.IsOpen() && errno == ENOENT) return std::nullopt;
  if (!file.IsOpen()) fail();
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(file.Get(), buffer, sizeof buffer);
    // A signal interrupted the read before any byte came: ask again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail();
    if (n == 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
  }
}
