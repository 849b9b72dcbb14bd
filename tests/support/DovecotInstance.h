#pragma once
// A private Dovecot for one test (tests/support/dovecot_instance.sh): its configuration, state and
// one user's Maildir in a temporary folder of its own, IMAP, IMAPS, POP3 and POP3S on free ports of
// 127.0.0.1, a password made here, the certificate of TestCertificates ("good": localhost and
// 127.0.0.1, signed by the test CA). Started in the constructor (ready once it answers, at most
// 20 s), stopped by its PID at the end. Available() says whether this machine can run one.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "support/TestCertificates.h"

class DovecotInstance {
public:
  // options: "nomove" (no MOVE capability), "notls" (no STARTTLS, no TLS ports), "prefix" (every
  // folder under "INBOX.", separator "."), "oauth2" (XOAUTH2 and OAUTHBEARER taken, see OAuthToken),
  // "xoauth2" (XOAUTH2 the only token mechanism), comma-separated.
  explicit DovecotInstance(const std::string& options = {}) {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvane-dovecot-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    folder_ = pattern;
    std::filesystem::create_directories(Maildir() / "cur");
    std::filesystem::create_directories(Maildir() / "new");
    std::filesystem::create_directories(Maildir() / "tmp");
    std::mt19937_64 random(std::random_device{}());
    password_ = "pw-" + std::to_string(random());
    std::set<int> taken;
    for (int& port : ports_) port = FreePort(random, taken);
    const auto& certificates = TestCertificates::Get();
    const std::string script = std::string(CORVANE_SOURCE_DIR) + "/tests/support/dovecot_instance.sh";
    const std::string log = (folder_ / "start.log").string();
    pid_ = ::fork();
    if (pid_ == 0) {
      const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(out, 1);
      ::dup2(out, 2);
      ::execl("/bin/sh", "sh", script.c_str(), folder_.c_str(), std::to_string(ports_[0]).c_str(),
              std::to_string(ports_[1]).c_str(), std::to_string(ports_[2]).c_str(), std::to_string(ports_[3]).c_str(),
              certificates.Certificate("good").c_str(), certificates.Key("good").c_str(), User().c_str(),
              password_.c_str(), options.c_str(), nullptr);
      ::_exit(127);
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Ready() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ~DovecotInstance() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);  // the master ends its children
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  DovecotInstance(const DovecotInstance&) = delete;
  DovecotInstance& operator=(const DovecotInstance&) = delete;

  static bool Available() { return std::filesystem::exists("/usr/sbin/dovecot") && std::filesystem::exists("/usr/lib/dovecot/imap"); }
  bool Ready() const { return Answers(ports_[0]) && Answers(ports_[2]); }
  // Why it did not start, in its own words.
  std::string StartLog() const { return Read(folder_ / "start.log") + Read(folder_ / "dovecot.log"); }
  std::string Log() const { return Read(folder_ / "dovecot.log"); }

  int ImapPort() const { return ports_[0]; }
  int ImapsPort() const { return ports_[1]; }
  int Pop3Port() const { return ports_[2]; }
  int Pop3sPort() const { return ports_[3]; }
  std::string User() const { return "corvane"; }
  const std::string& Password() const { return password_; }
  std::filesystem::path Maildir() const { return folder_ / "mail"; }
  // With "oauth2" or "xoauth2": a bearer token the server takes for User(), valid for an hour.
  std::string OAuthToken() const { return Read(folder_ / "oauth2-token"); }

  // Puts a message into the inbox as already seen by a client (cur/), with Maildir flags such as
  // "S" (\Seen) or "F" (\Flagged); `name` stays its file's base name.
  void Plant(const std::string& name, const std::string& flags, const std::string& message) const {
    const auto path = Maildir() / "cur" / (name + ":2," + flags);
    std::ofstream(path, std::ios::binary) << message;
    if (::geteuid() == 0) std::filesystem::permissions(path, std::filesystem::perms::all);
  }
  // Makes a Maildir folder (".Corvane.Processed") as a client would have.
  void AddFolder(const std::string& folder) const {
    for (const char* part : {"cur", "new", "tmp"}) std::filesystem::create_directories(Maildir() / folder / part);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Maildir() / folder))
      std::filesystem::permissions(entry.path(), std::filesystem::perms::all);
    std::filesystem::permissions(Maildir() / folder, std::filesystem::perms::all);
  }
  // Each message of a Maildir folder ("" the inbox, ".Corvane.Processed") by base name, with its
  // flags ("" for a message still in new/).
  std::map<std::string, std::string> Messages(const std::string& folder = {}) const {
    std::map<std::string, std::string> messages;
    for (const char* part : {"new", "cur"}) {
      std::error_code missing;
      for (const auto& entry : std::filesystem::directory_iterator(Maildir() / folder / part, missing)) {
        const std::string name = entry.path().filename().string();
        const auto info = name.find(":2,");
        messages[name.substr(0, info)] = info == std::string::npos ? "" : name.substr(info + 3);
      }
    }
    return messages;
  }
  // The contents of the messages of a folder, with LF line ends (Dovecot stores a copy with either).
  std::set<std::string> Contents(const std::string& folder) const {
    std::set<std::string> contents;
    for (const char* part : {"new", "cur"}) {
      std::error_code missing;
      for (const auto& entry : std::filesystem::directory_iterator(Maildir() / folder / part, missing))
      {
        std::string text = Read(entry.path());
        std::erase(text, '\r');
        contents.insert(text);
      }
    }
    return contents;
  }

private:
  static std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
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
  static int FreePort(std::mt19937_64& random, std::set<int>& taken) {
    for (;;) {
      const int port = std::uniform_int_distribution<int>(30000, 39999)(random);
      if (!taken.count(port) && !Answers(port)) {
        taken.insert(port);
        return port;
      }
    }
  }

  std::filesystem::path folder_;
  std::string password_;
  int ports_[4] = {};
  pid_t pid_ = -1;
};
