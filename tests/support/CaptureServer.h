#pragma once
// Starts the capturing SMTP server (tests/support/capture_smtp.py, aiosmtpd) on a free loopback port
// for one test, and stops it by PID when the test ends. Each accepted mail lands in Outbox() as
// nnnn.eml with nnnn.json (sender, recipients, MAIL FROM parameters, client port, TLS, login).
// CaptureOptions add SMTPUTF8, TLS (STARTTLS offered or required, or implicit), logins and a raw
// record of the wire.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/TestTools.h"

struct CaptureOptions {
  enum class Tls { None, StartTls, RequireStartTls, Implicit };
  std::vector<std::string> refusedRecipients;
  bool smtpUtf8 = false;                     // SMTPUTF8 offered (RFC 6531)
  Tls tls = Tls::None;
  std::string certFile, keyFile;             // the server's certificate and key (PEM) for TLS
  std::vector<std::string> users;            // "name:password", for AUTH PLAIN and LOGIN
  std::string oauth2Token;                   // a bearer token AUTH XOAUTH2 accepts; empty: no XOAUTH2
  bool authInClear = false;                  // AUTH offered without TLS as well
  bool authRequired = false;                 // a mail before the login is refused (530)
  bool wireLog = false;                      // record the raw bytes (WireFromClient, WireFromServer)
  long sizeLimit = -1;                       // the SIZE announced (aiosmtpd's own when negative)
};

class CaptureServer {
public:
  explicit CaptureServer(std::vector<std::string> refusedRecipients = {}, bool smtpUtf8 = false)
      : CaptureServer(Refusing(std::move(refusedRecipients), smtpUtf8)) {}
  explicit CaptureServer(const CaptureOptions& options) {
    MakeOutbox();
    Start(Arguments("capture_smtp.py", options));
  }
  // Another server script of tests/support that takes --outdir and prints "PORT <n>" the same way
  // (fault_smtp.py), with its own options.
  CaptureServer(const std::string& script, const std::vector<std::string>& options) {
    MakeOutbox();
    std::vector<std::string> args = ScriptArguments(script);
    args.insert(args.end(), options.begin(), options.end());
    Start(std::move(args));
  }
  ~CaptureServer() {
    Stop();
    std::error_code ignored;
    std::filesystem::remove_all(outbox_, ignored);
  }
  CaptureServer(const CaptureServer&) = delete;
  CaptureServer& operator=(const CaptureServer&) = delete;

  int Port() const { return port_; }
  const std::filesystem::path& Outbox() const { return outbox_; }

  // The stored mails in arrival order (paths of the .eml files).
  std::vector<std::filesystem::path> Mails() const {
    std::vector<std::filesystem::path> mails;
    for (const auto& entry : std::filesystem::directory_iterator(outbox_))
      if (entry.path().extension() == ".eml") mails.push_back(entry.path());
    std::sort(mails.begin(), mails.end());
    return mails;
  }

  // The raw bytes that crossed the wire so far, each direction (with CaptureOptions::wireLog).
  std::string WireFromClient() const { return ReadFile(outbox_ / "wire.client"); }
  std::string WireFromServer() const { return ReadFile(outbox_ / "wire.server"); }

  static std::string ReadFile(const std::filesystem::path& path) { return testtools::ReadFile(path); }

private:
  static CaptureOptions Refusing(std::vector<std::string> refusedRecipients, bool smtpUtf8) {
    CaptureOptions options;
    options.refusedRecipients = std::move(refusedRecipients);
    options.smtpUtf8 = smtpUtf8;
    return options;
  }

  static int& Serial() {
    static int serial = 0;
    return serial;
  }

  void MakeOutbox() {
    outbox_ = std::filesystem::temp_directory_path() /
              ("corvane-outbox-" + std::to_string(::getpid()) + "-" + std::to_string(++Serial()));
    std::filesystem::remove_all(outbox_);
    std::filesystem::create_directories(outbox_);
  }

  std::vector<std::string> ScriptArguments(const std::string& scriptName) const {
    return {"/usr/bin/python3", std::string(CORVANE_SOURCE_DIR) + "/tests/support/" + scriptName, "--outdir",
            outbox_.string()};
  }

  std::vector<std::string> Arguments(const std::string& scriptName, const CaptureOptions& options) const {
    std::vector<std::string> args = ScriptArguments(scriptName);
    auto add = [&](const char* name, const std::string& value) {
      args.push_back(name);
      args.push_back(value);
    };
    for (const auto& address : options.refusedRecipients) add("--refuse", address);
    if (options.smtpUtf8) args.push_back("--smtputf8");
    if (options.sizeLimit >= 0) args.insert(args.end(), {"--size-limit", std::to_string(options.sizeLimit)});
    using Tls = CaptureOptions::Tls;
    if (options.tls != Tls::None) {
      add("--tls", options.tls == Tls::StartTls ? "starttls" : options.tls == Tls::Implicit ? "implicit" : "require-starttls");
      add("--cert", options.certFile);
      add("--key", options.keyFile);
    }
    for (const auto& user : options.users) add("--user", user);
    if (!options.oauth2Token.empty()) add("--oauth2-token", options.oauth2Token);
    if (options.authInClear) args.push_back("--auth-in-clear");
    if (options.authRequired) args.push_back("--auth-required");
    if (options.wireLog) add("--wire-log", (outbox_ / "wire").string());
    return args;
  }

  void Start(std::vector<std::string> args) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    port_ = ReadPort(out[0]);
    ::close(out[0]);
    if (port_ <= 0) {
      Stop();
      throw std::runtime_error("the capture SMTP server did not start");
    }
  }

  static int ReadPort(int fd) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      char buffer[64];
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got <= 0) break;
      text.append(buffer, static_cast<std::size_t>(got));
    }
    if (text.rfind("PORT ", 0) != 0) return -1;
    return std::stoi(text.substr(5));
  }

  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 50; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  std::filesystem::path outbox_;
  pid_t pid_ = -1;
  int port_ = -1;
};
