#include "platform/TempFile.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

namespace {

// Makes a file from the template "<dir>Corv" + six unique characters, mode 0600, race-free.
std::optional<std::string> CreateTempFile() {
  std::string path = TempDirectory() + "CorvXXXXXX";
  const int fd = ::mkstemp(path.data());
  if (fd < 0) return std::nullopt;
  ::close(fd);
  return path;
}

}  // namespace

std::string TempDirectory() {
  const char* value = std::getenv("TMPDIR");
  std::string directory = (value && *value) ? value : "/tmp";
  if (directory.back() != '/') directory += '/';
  return directory;
}

std::string NewTempFileName() { return CreateTempFile().value_or(TempDirectory()); }

TIdTempFile::TIdTempFile() {
  if (auto path = CreateTempFile()) {
    path_ = std::move(*path);
    created_ = true;
  } else {
    path_ = TempDirectory();
  }
}

TIdTempFile::~TIdTempFile() {
  if (created_) ::unlink(path_.c_str());
}
