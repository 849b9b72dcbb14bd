#pragma once
// A private Dovecot for one test (tests/support/dovecot_instance.sh): its configuration, state and
// one user's Maildir in a temporary folder of its own, IMAP, IMAPS, POP3 and POP3S on free ports of
// 127.0.0.1, a password made here, the certificate of TestCertificates ("good": localhost and
// 127.0.0.1, signed by the test CA). Started in the constructor (ready once it answers, at most
// 20 s), stopped by its master's PID at the end (PrivateServer). Available() says whether this machine can run one.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <system_error>

#include "support/PrivateServer.h"
#include "support/TestCertificates.h"

class DovecotInstance : public PrivateServer {
public:
  // options: "nomove" (no MOVE capability), "notls" (no STARTTLS, no TLS ports), "prefix" (every
  // folder under "INBOX.", separator "."), "oauth2" (XOAUTH2 and OAUTHBEARER taken, see OAuthToken),
  // "xoauth2" (XOAUTH2 the only token mechanism), comma-separated.
  explicit DovecotInstance(const std::string& options = {})
      : PrivateServer(std::filesystem::temp_directory_path(), "corvane-dovecot") {
    std::filesystem::create_directories(Maildir() / "cur");
    std::filesystem::create_directories(Maildir() / "new");
    std::filesystem::create_directories(Maildir() / "tmp");
    password_ = "pw-" + std::to_string(std::mt19937_64(std::random_device{}())());
    const auto& certificates = TestCertificates::Get();
    Start("dovecot_instance.sh", [&] {
      std::set<int> taken;
      for (int& port : ports_) port = FreePorts({10000, 19999}, 1, taken);
      return Launch{{Folder().string(), std::to_string(ports_[0]), std::to_string(ports_[1]), std::to_string(ports_[2]),
                     std::to_string(ports_[3]), certificates.Certificate("good"), certificates.Key("good"), User(),
                     password_, options},
                    {ImapPort(), Pop3Port()}};
    }, Folder() / "start.log");
  }

  static bool Available() { return std::filesystem::exists("/usr/sbin/dovecot") && std::filesystem::exists("/usr/lib/dovecot/imap"); }
  // Why it did not start, in its own words.
  std::string StartLog() const { return Read(Folder() / "start.log") + Read(Folder() / "dovecot.log"); }
  std::string Log() const { return Read(Folder() / "dovecot.log"); }

  int ImapPort() const { return ports_[0]; }
  int ImapsPort() const { return ports_[1]; }
  int Pop3Port() const { return ports_[2]; }
  int Pop3sPort() const { return ports_[3]; }
  std::string User() const { return "corvane"; }
  const std::string& Password() const { return password_; }
  std::filesystem::path Maildir() const { return Folder() / "mail"; }
  // With "oauth2" or "xoauth2": a bearer token the server takes for User(), valid for an hour.
  std::string OAuthToken() const { return Read(Folder() / "oauth2-token"); }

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
  std::string password_;
  int ports_[4] = {};
};
