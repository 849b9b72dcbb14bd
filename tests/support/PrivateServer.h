#pragma once
// What a private server of one test (a script of tests/support that execs the server in the
// foreground) needs around it: a folder of its own, free ports of 127.0.0.1, a start in a session of
// its own that waits (at most 20 s) until every port answers (started again on other ports if it
// ends before that), and, at the end, a stop by its PID (SIGTERM, at most 10 s, then SIGKILL to its
// whole session) and the folder removed.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "support/TestTools.h"

class PrivateServer {
public:
  PrivateServer(const PrivateServer&) = delete;
  PrivateServer& operator=(const PrivateServer&) = delete;

  // Whether every port it serves answers.
  bool Ready() const {
    for (const int port : ports_)
      if (!Answers(port)) return false;
    return !ports_.empty();
  }

protected:
  // Where free ports are looked for: each kind of server a range of its own, so that two started
  // side by side never pick the same port before either listens, and below the kernel's ephemeral
  // ports (32768 on), which any outgoing connection may take.
  struct PortRange {
    int first, last;
  };

  // The folder made as parent/prefix-XXXXXX (mode 0700: the script opens it up as its server needs).
  PrivateServer(const std::filesystem::path& parent, const std::string& prefix) {
    std::string pattern = (parent / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    folder_ = pattern;
  }
  ~PrivateServer() {
    Stop();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  const std::filesystem::path& Folder() const { return folder_; }

  // What a start runs: the script's arguments, and the ports it serves.
  struct Launch {
    std::vector<std::string> args;
    std::vector<int> ports;
  };

  // Runs tests/support/`script` under /bin/sh with what `launch` makes, in a session of its own (a
  // server's master may signal its whole process group), its output into `output` unless that is
  // empty, and waits until each of its ports answers, at most 20 s. A script that ends before then
  // is started again with what `launch` makes anew (another run may have taken a free port before
  // the server listened on it), three times in all; its output then says why it did not start.
  void Start(const std::string& script, const std::function<Launch()>& launch, const std::filesystem::path& output = {}) {
    for (int attempt = 0; attempt < 3; ++attempt)
      if (StartOnce(script, launch(), output)) return;
  }

  // `span` neighbouring ports of `range` on which nothing answers and none of `taken`; the first of
  // them, all added to `taken`.
  static int FreePorts(PortRange range, int span, std::set<int>& taken) {
    std::mt19937_64 random(std::random_device{}());
    for (;;) {
      const int first = std::uniform_int_distribution<int>(range.first, range.last - span + 1)(random);
      bool free = true;
      for (int port = first; free && port < first + span; ++port) free = !taken.contains(port) && !Answers(port);
      if (!free) continue;
      for (int port = first; port < first + span; ++port) taken.insert(port);
      return first;
    }
  }

  static std::string Read(const std::filesystem::path& path) { return testtools::ReadFile(path); }

private:
  // Whether it is still running (answering, or out of time to).
  bool StartOnce(const std::string& script, Launch launch, const std::filesystem::path& output) {
    ports_ = std::move(launch.ports);
    std::vector<std::string> words = {"sh", std::string(CORVANE_SOURCE_DIR) + "/tests/support/" + script};
    words.insert(words.end(), launch.args.begin(), launch.args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::string log = output.string();
    pid_ = ::fork();
    if (pid_ < 0) throw std::system_error(errno, std::generic_category(), "fork");
    if (pid_ == 0) {
      ::setsid();
      if (!log.empty()) {
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, 1);
        ::dup2(out, 2);
      }
      ::execv("/bin/sh", argv.data());
      ::_exit(127);
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Ready() && std::chrono::steady_clock::now() < until) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }

  static bool Answers(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool answers = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return answers;
  }

  // The server's master ends its children on SIGTERM; a session that has not ended within 10 s is
  // killed whole (it is a process group of its own, its ID the PID).
  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= until) {
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);  // in case it never became a session of its own
        ::waitpid(pid_, nullptr, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid_ = -1;
  }

  std::filesystem::path folder_;
  std::vector<int> ports_;
  pid_t pid_ = -1;
};
