// RunHeadlessCommand with argument vectors made from the input: the bytes after the first, cut at
// every NUL (as a program's arguments are). The first byte's bits: 1 puts "send" in front; 2
// writes the appended options as "--name=VALUE"; 4 names the host "localhost" (which is 127.0.0.1
// without a look-up) instead of "127.0.0.1"; 8 takes the port text from the input's last argument
// when it is no valid port (so that the refusal is exercised), 16 reports to a terminal, 32 loads
// an empty address list, 64 appends nothing at all.
//
// The command must never reach anything but a port of this program that refuses connections: the
// input's arguments are followed by --list and --page (tiny files of a private folder), --host and
// --port, and the last of a repeated option holds. An input whose last option wants a value takes
// "--list" as that value, and the list's path behind it is then an unknown argument: the usage is
// refused before anything is read. With nothing appended (64), a "send" command is not run.
//
// Invariants:
// - the exit code is one of the documented ones, and nothing is ever sent: a "send" that is not
//   refused as bad input fails to connect (1), and its summary names the forced host and port;
// - bad input (2) prints no summary; "--help", "-h" or "help" alone prints the help (0); any other
//   command is refused (2) with the usage.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ArtifactPaths.h"
#include "FuzzCheck.h"
#include "ScratchFolder.h"
#include "app/cli/CampaignCommand.h"
#include "app/cli/HeadlessCommand.h"
#include "app/input/RunSettings.h"
#include "platform/Exception.h"

namespace {

// A loopback port held bound but not listening for the whole run: a connect to it is refused at
// once, and no other program can start listening on it meanwhile.
class RefusingPort {
public:
  RefusingPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("cannot hold a loopback port");
    port_ = ntohs(address.sin_port);
  }
  ~RefusingPort() { ::close(fd_); }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  int Port() const { return port_; }

private:
  int fd_;
  int port_ = 0;
};

// The files and the port every input's command is pointed at.
struct Setting {
  fuzz::ScratchFolder folder;
  std::string page = folder.File("page.html", "<html>\r\n<img src=\"a.jpg\">\r\n</html>\r\n");
  std::string list = folder.File("list.txt", "a@example.test\r\n\r\nb@example.test, c@example.test\r\n");
  std::string emptyList = folder.File("empty.txt", "");
  RefusingPort port;
};

std::vector<std::string> Arguments(std::string_view bytes) {
  std::vector<std::string> args;
  if (bytes.empty()) return args;
  for (std::size_t start = 0;;) {
    const std::size_t end = bytes.find('\0', start);
    args.emplace_back(bytes.substr(start, end - start));
    if (end == std::string_view::npos) return args;
    start = end + 1;
  }
}

bool IsValidPort(const std::string& text) {
  try {
    PortNumber(text);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

void Append(std::vector<std::string>& args, bool joined, const std::string& name, const std::string& value) {
  if (joined) {
    args.push_back(name + "=" + value);
  } else {
    args.push_back(name);
    args.push_back(value);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const Setting setting;
  const std::uint8_t mode = data[0];
  std::vector<std::string> args = Arguments(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  if ((mode & 1) != 0) args.insert(args.begin(), "send");
  // The check, suppress and bounces commands read and write files of their own (the store and a
  // mailbox among them); their tests cover them.
  if (!args.empty() && (args[0] == "check" || args[0] == "suppress" || args[0] == "bounces")) return 0;
  const bool send = !args.empty() && args[0] == "send";
  const bool appended = (mode & 64) == 0;
  if (send && !appended) return 0;
  // A campaign run waits and retries by design (seconds to minutes against a refusing relay) and
  // summarises in its own words; its tests cover it. This target keeps to the plain run.
  for (const std::string& arg : args)
    if (const std::string name = arg.substr(0, arg.find('=')); IsCampaignOption(name)) return 0;

  const std::string host = (mode & 4) != 0 ? "localhost" : "127.0.0.1";
  std::string port = std::to_string(setting.port.Port());
  if (appended) {
    if ((mode & 8) != 0 && args.size() > 1 && !IsValidPort(args.back())) {
      port = args.back();
      args.pop_back();
    }
    const bool joined = (mode & 2) != 0;
    Append(args, joined, "--list", (mode & 32) != 0 ? setting.emptyList : setting.list);
    Append(args, joined, "--page", setting.page);
    Append(args, joined, "--host", host);
    Append(args, joined, "--port", port);
  }

  std::ostringstream out, err;
  const int code = RunHeadlessCommand(args, out, err, (mode & 16) != 0);

  FUZZ_CHECK(code == ExitAllSent || code == ExitRunFailed || code == ExitBadInput, "a documented exit code");
  if (send) {
    FUZZ_CHECK(code != ExitAllSent, "nothing is sent: the forced port refuses every connection");
    if (code == ExitRunFailed) {
      const bool empty = (mode & 32) != 0;
      const std::string summary = empty ? "Sent 0 of 0 mails through " + host + ":" + port + ".\n"
                                        : "Sent 0 of 2 mails through " + host + ":" + port +
                                              " (1 blank address line skipped).\n";
      FUZZ_CHECK(out.str() == summary, "a failed connection is summarised, to the forced host and port");
      FUZZ_CHECK(!err.str().empty(), "the failed connection is reported");
    } else {
      FUZZ_CHECK(out.str().empty(), "bad input prints no summary");
      FUZZ_CHECK(!err.str().empty(), "bad input is reported");
    }
  } else if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h" || args[0] == "help")) {
    FUZZ_CHECK(code == ExitAllSent && out.str().starts_with("Usage: corvane send"), "the help is printed");
  } else if (args.size() == 1 && args[0] == "--version") {
    FUZZ_CHECK(code == ExitAllSent && out.str().starts_with("corvane "), "the version is printed");
  } else {
    FUZZ_CHECK(code == ExitBadInput && err.str().starts_with("corvane: unknown command"),
               "any other command is refused with the usage");
  }
  return 0;
}
