#pragma once
// A private Postfix instance for one test (tests/support/private_postfix.sh): its configuration and
// queue in a folder of its own under /dev/shm, smtpd on Port() offering PIPELINING and CHUNKING and
// on Port() + 1 without CHUNKING; each mail relayed to `relay` ("host:port") or discarded. Started
// in the constructor (ready once it answers, at most 20 s), stopped by its master's PID at the end.
// `settings` ("name = value" lines) replace or add main.cf parameters and `services` add master.cf
// lines, for a test that needs Postfix to deliver or bounce itself. Needs root and Postfix;
// Available() says whether this machine can run one.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <thread>

class PostfixInstance {
public:
  explicit PostfixInstance(const std::string& relay = {}, const std::string& settings = {},
                           const std::string& services = {}) {
    folder_ = std::filesystem::path("/dev/shm") / ("corvane-postfix-" + std::to_string(::getpid()) + "-" +
                                                  std::to_string(std::random_device()()));
    port_ = FreePortPair();
    const std::string script = std::string(CORVANE_SOURCE_DIR) + "/tests/support/private_postfix.sh";
    pid_ = ::fork();
    if (pid_ == 0) {
      // A session of its own: the master signals its whole process group when it stops.
      ::setsid();
      ::execl("/bin/sh", "sh", script.c_str(), folder_.c_str(), std::to_string(port_).c_str(), relay.c_str(),
              settings.c_str(), services.c_str(), nullptr);
      ::_exit(127);
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Answers(port_) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ~PostfixInstance() {
    if (pid_ > 0) Stop();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  PostfixInstance(const PostfixInstance&) = delete;
  PostfixInstance& operator=(const PostfixInstance&) = delete;

  static bool Available() { return ::geteuid() == 0 && std::filesystem::exists("/usr/lib/postfix/sbin/master"); }
  int Port() const { return port_; }
  bool Ready() const { return Answers(port_); }
  std::filesystem::path Log() const { return folder_ / "maillog"; }

private:
  // The master ends its children on SIGTERM; one that does not stop within 10 s is killed.
  void Stop() {
    ::kill(pid_, SIGTERM);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= until) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid_ = -1;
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
  // Two free neighbouring ports (the second smtpd listens on the next one).
  static int FreePortPair() {
    std::mt19937 random(std::random_device{}());
    for (;;) {
      const int port = std::uniform_int_distribution<int>(20000, 29998)(random);
      if (!Answers(port) && !Answers(port + 1)) return port;
    }
  }

  std::filesystem::path folder_;
  int port_ = 0;
  pid_t pid_ = -1;
};
