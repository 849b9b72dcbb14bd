/*
 * Obtains a login secret from the first source that applies: the password file, then the
 * environment, then a prompt on the terminal. A password file that fails ends in an exception,
 * with no fall back to the next source. File and terminal share ReadFirstLine, which appends to a
 * Secret, while OpenFile and EchoOff undo their effects on leaving scope, also when an exception
 * passes.
 */
#include "app/input/PasswordSource.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/Exception.h"

namespace {

// A file descriptor closed with its owner.
class OpenFile {
public:
  explicit OpenFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int Fd() const { return fd_; }

private:
  int fd_;
};

// Echo off on a terminal while it lives; the settings it found come back when it goes.
class EchoOff {
public:
  explicit EchoOff(int fd) : fd_(fd), saved_(::tcgetattr(fd, &settings_) == 0) {
    // Without saved settings there is nothing to put back, so the terminal is left as it is.
    if (!saved_) return;
    termios quiet = settings_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;  // the Enter still moves to the next line
    ::tcsetattr(fd_, TCSAFLUSH, &quiet);
  }
  ~EchoOff() {
    if (saved_) ::tcsetattr(fd_, TCSAFLUSH, &settings_);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

private:
  int fd_;
  termios settings_{};
  bool saved_;
};

// Reads `fd` up to the first line end (or its end) into a Secret; the read buffer is wiped.
// Returns false when a read failed.
bool ReadFirstLine(int fd, Secret& line) {
  char buffer[256];
  bool ok = true;
  for (bool done = false; !done;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    // A signal that came before any byte was read is no failure: the read is tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // Zero is the end of the input: what was read so far counts as the line, even without an LF.
      ok = got == 0;
      break;
    }
    const auto count = static_cast<std::size_t>(got);
    const void* end = std::memchr(buffer, '\n', count);
    // Bytes after the LF are dropped: when one read brings "pw\nrest", the LF is at index 2 and
    // two bytes are taken.
    const std::size_t take = end ? static_cast<std::size_t>(static_cast<const char*>(end) - buffer) : count;
    line.Append(std::string_view(buffer, take));
    done = end != nullptr;
  }
  OPENSSL_cleanse(buffer, sizeof buffer);
  line.DropTrailingCR();
  return ok;
}

}  // namespace

Secret ReadSecretFile(const std::string& path, std::string_view what) {
  const OpenFile file(path);
  Secret secret;
  if (file.Fd() < 0 || !ReadFirstLine(file.Fd(), secret))
    throw Exception("cannot read the " + std::string(what) + " " + path + ": " + std::strerror(errno));
  // Done before the test for emptiness, so a file that holds nothing but the mark counts as empty.
  secret.DropByteOrderMark();
  if (secret.Empty()) throw Exception("the " + std::string(what) + " " + path + " is empty");
  return secret;
}

Secret ObtainPassword(const std::string& passwordFile, int input, std::ostream& prompt, std::string_view user,
                      std::string_view server) {
  if (!passwordFile.empty()) return ReadSecretFile(passwordFile, "password file");
  Secret secret;
  if (const char* value = std::getenv(PasswordVariable)) {
    secret.Append(value);
    return secret;
  }
  if (::isatty(input) != 1)
    throw Exception("no password for " + std::string(user) + ": set " + PasswordVariable +
                    " or use --password-file (standard input is not a terminal to ask on)");
  prompt << "Password for " << user << " at " << server << ": " << std::flush;
  {
    // The block brings echo back as soon as the line is read, ahead of the check below.
    const EchoOff quiet(input);
    ReadFirstLine(input, secret);
  }
  if (secret.Empty()) throw Exception("no password given for " + std::string(user));
  return secret;
}
