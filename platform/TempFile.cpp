#include "platform/TempFile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "platform/Exception.h"
#include "platform/PlatformMessages.h"

namespace {

// Makes a file from the template "<dir>Corv" + six unique characters, mode 0600, race-free.
std::optional<std::string> CreateTempFile() {
  std::string path = TempDirectory() + "CorvXXXXXX";
  const int fd = ::mkstemp(path.data());
  if (fd < 0) return std::nullopt;
  ::close(fd);
  return path;
}

// A file with no name in `directory`; where the file system cannot make one, a named file that
// loses its name at once. -1 when neither can be made.
int OpenNamelessFile(const std::string& directory) {
  const int fd = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  std::string path = directory + "CorvXXXXXX";
  const int named = ::mkostemp(path.data(), O_CLOEXEC);
  if (named >= 0) ::unlink(path.c_str());
  return named;
}

int CreateStagingFile(const std::string& directory) {
  const int fd = OpenNamelessFile(directory);
  if (fd < 0) throw EFCreateError(Format(SFCreateError, {directory}));
  return fd;
}

}  // namespace

std::string TempDirectory() {
  const char* value = std::getenv("TMPDIR");
  std::string directory = (value && *value) ? value : "/tmp";
  if (directory.back() != '/') directory += '/';
  return directory;
}

std::string NewTempFileName() { return CreateTempFile().value_or(TempDirectory()); }

TStagingFile::TStagingFile() : TFileStream(CreateStagingFile(TempDirectory()), TempDirectory()) {}
