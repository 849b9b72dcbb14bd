#pragma once
// Small tools that tests of every layer share: a port nothing listens on, a file's bytes, hex forms
// of bytes, commands run for their output, and the read-back of a stored mail through parse_mail.py.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

namespace testtools {

// A loopback port with nothing listening on it.
inline int ClosedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// The file's bytes ("" for a file that cannot be read).
inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Lower-case hex, two digits a byte (the form parse_mail.py gives a text part's decoded bytes).
inline std::string Hex(std::string_view bytes) {
  static constexpr char Digits[] = "0123456789abcdef";
  std::string hex;
  for (const char c : bytes) {
    hex += Digits[static_cast<unsigned char>(c) >> 4];
    hex += Digits[static_cast<unsigned char>(c) & 15];
  }
  return hex;
}

inline std::string FromHex(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return bytes;
}

// What a shell command prints on its standard output, and its exit status.
struct CommandResult {
  std::string output;
  int status = -1;
};

inline CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.output.append(buffer, got);
  result.status = ::pclose(pipe);
  return result;
}

inline std::string CommandOutput(const std::string& command) { return RunCommand(command).output; }

// The SHA-256 of a file's bytes in hex, as parse_mail.py prints a part's.
inline std::string Sha256OfFile(const std::string& path) {
  return CommandOutput("/usr/bin/sha256sum '" + path + "'").substr(0, 64);
}

// The JSON structure tests/support/parse_mail.py prints for a stored mail.
inline std::string ParsedMail(const std::string& mail) {
  return CommandOutput("/usr/bin/python3 '" CORVANE_SOURCE_DIR "/tests/support/parse_mail.py' '" + mail + "'");
}

}  // namespace testtools
