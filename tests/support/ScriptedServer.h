#pragma once
// A scripted peer for connection tests: a thread on 127.0.0.1 (an ephemeral port) that accepts a
// client and plays a script of steps -- send these bytes, read what the client sends up to a line,
// pause, answer slowly, close, reset, stay silent, start TLS (at once or slowly) -- and records every byte it receives
// (after StartTls, the decrypted bytes).
//
//   ScriptedServer server({Send("220 hi\r\n"), ExpectLine(), Send("250 ok\r\n"), StaySilent()});
//   client.Port = server.Port();
//   ...
//   server.Finish();                 // waits for the script's end
//   EXPECT_EQ(server.Received(), "EHLO x\r\nQuit\r\n");
//
// Every wait inside is bounded by the server's lifetime (10 s by default) and by its destruction:
// the destructor stops the script, joins the thread and closes its sockets.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "net/TlsSocketBio.h"
#include "support/LoopbackListener.h"

namespace scripted {

struct Step {
  enum class Kind { Send, SendSlowly, ReadUntil, StaySilent, Pause, Close, Reset, Accept, StartTls };
  Kind kind;
  std::string bytes;
  int ms = 0;
};

// Sends `bytes` at once.
inline Step Send(std::string bytes) { return {Step::Kind::Send, std::move(bytes)}; }
// Sends `bytes` one byte at a time, `delayMs` apart.
inline Step SendSlowly(std::string bytes, int delayMs) { return {Step::Kind::SendSlowly, std::move(bytes), delayMs}; }
// Reads until the client has sent `terminator` (what follows it is kept for the next read).
inline Step ReadUntil(std::string terminator) { return {Step::Kind::ReadUntil, std::move(terminator)}; }
// Reads one line (up to LF) of the client's.
inline Step ExpectLine() { return ReadUntil("\n"); }
// Answers nothing and reads until the client closes.
inline Step StaySilent() { return {Step::Kind::StaySilent, {}}; }
inline Step Pause(int ms) { return {Step::Kind::Pause, {}, ms}; }
// Closes the connection gracefully (FIN).
inline Step Close() { return {Step::Kind::Close, {}}; }
// Aborts the connection (RST).
inline Step Reset() { return {Step::Kind::Reset, {}}; }
// Closes the connection if still open and accepts the next one.
inline Step Accept() { return {Step::Kind::Accept, {}}; }
// The server's side of a TLS handshake with this certificate chain and key (PEM files); every
// step after it speaks TLS on this connection.
inline Step StartTls(const std::string& certificateFile, const std::string& keyFile) {
  return {Step::Kind::StartTls, certificateFile + "\n" + keyFile};
}
// The same handshake with the server's side of it sent one byte at a time, `delayMs` apart.
inline Step StartTlsSlowly(const std::string& certificateFile, const std::string& keyFile, int delayMs) {
  return {Step::Kind::StartTls, certificateFile + "\n" + keyFile, delayMs};
}

}  // namespace scripted

class ScriptedServer {
public:
  struct Options {
    bool record = true;      // keep every byte received (off for long benchmark runs)
    int lifetimeMs = 10000;  // the script is abandoned after this long
  };

  explicit ScriptedServer(std::vector<scripted::Step> script) : ScriptedServer(std::move(script), Options{}) {}
  ScriptedServer(std::vector<scripted::Step> script, Options options)
      : script_(std::move(script)), options_(options),
        deadline_(Clock::now() + std::chrono::milliseconds(options.lifetimeMs)) {
    thread_ = std::thread([this] { Run(); });
  }

  ~ScriptedServer() {
    stop_ = true;
    Finish();
  }
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  int Port() const { return listener_.Port(); }

  // Waits for the script to end (at most the lifetime); true when every step was played.
  bool Finish() {
    if (thread_.joinable()) thread_.join();
    return completed_;
  }

  // Every byte received so far, in order, over all connections.
  std::string Received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }
  int Connections() const { return connections_; }

private:
  using Clock = std::chrono::steady_clock;
  static constexpr int kTickMs = 10;  // how often a wait looks at the stop flag and the deadline

  void Run() {
    bool played = Perform(scripted::Accept());
    for (std::size_t step = 0; played && step < script_.size(); ++step) played = Perform(script_[step]);
    CloseConnection();
    completed_ = played;
  }

  bool Perform(const scripted::Step& step) {
    using Kind = scripted::Step::Kind;
    switch (step.kind) {
      case Kind::Send:
        return SendAll(step.bytes);
      case Kind::SendSlowly:
        for (const char c : step.bytes)
          if (!SendAll(std::string(1, c)) || !Sleep(step.ms)) return false;
        return true;
      case Kind::ReadUntil:
        return ReadUntil(step.bytes);
      case Kind::StaySilent:
        while (ReceiveSome()) {
        }
        return connection_ >= 0 && !Expired();
      case Kind::Pause:
        return Sleep(step.ms);
      case Kind::Close:
        CloseConnection();
        return true;
      case Kind::Reset: {
        const linger abort{1, 0};
        ::setsockopt(connection_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        CloseConnection();
        return true;
      }
      case Kind::StartTls:
        return StartTls(step.bytes.substr(0, step.bytes.find('\n')), step.bytes.substr(step.bytes.find('\n') + 1),
                        step.ms);
      case Kind::Accept:
        CloseConnection();
        if (!WaitFor(listener_.Fd(), POLLIN)) return false;
        connection_ = ::accept4(listener_.Fd(), nullptr, nullptr, SOCK_CLOEXEC);
        pending_.clear();
        if (connection_ >= 0) ++connections_;
        return connection_ >= 0;
    }
    return false;
  }

  bool Expired() const { return stop_ || Clock::now() >= deadline_; }

  // Waits in short ticks until `fd` is ready for `events`; false when stopped or out of time.
  bool WaitFor(int fd, short events) const {
    while (!Expired()) {
      pollfd entry{fd, events, 0};
      if (::poll(&entry, 1, kTickMs) != 0) return true;  // ready, or failed: the call after says which
    }
    return false;
  }

  bool Sleep(int ms) const {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < until) {
      if (Expired()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, kTickMs)));
    }
    return true;
  }

  // With `delayMs`, the handshake writes into memory and what it wrote leaves slowly after each step.
  bool StartTls(const std::string& certificateFile, const std::string& keyFile, int delayMs) {
    tlsContext_.reset(SSL_CTX_new(TLS_server_method()));
    if (!tlsContext_ || SSL_CTX_use_certificate_chain_file(tlsContext_.get(), certificateFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(tlsContext_.get(), keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
      return false;
    ::fcntl(connection_, F_SETFL, ::fcntl(connection_, F_GETFL) | O_NONBLOCK);
    tls_.reset(SSL_new(tlsContext_.get()));
    BIO* bio = NewSocketBio(bioMethod_.get(), connection_);  // sends without SIGPIPE
    SSL_set_bio(tls_.get(), bio, delayMs > 0 ? BIO_new(BIO_s_mem()) : bio);
    for (;;) {
      const int result = SSL_accept(tls_.get());
      const int error = SSL_get_error(tls_.get(), result);
      if (delayMs > 0 && !SendHeldSlowly(delayMs)) return false;
      if (result == 1) break;
      if (!WaitForTls(error)) return false;
    }
    if (delayMs > 0) {  // from here on the records go straight to the socket
      BIO_up_ref(bio);
      SSL_set0_wbio(tls_.get(), bio);
    }
    return true;
  }

  // Sends what the handshake wrote into memory, one byte at a time.
  bool SendHeldSlowly(int delayMs) {
    char byte = 0;
    while (BIO_read(SSL_get_wbio(tls_.get()), &byte, 1) == 1)
      if (!SendPlain(std::string_view(&byte, 1)) || !Sleep(delayMs)) return false;
    return true;
  }

  // Waits for what a TLS operation asked for; false for any other failure, when stopped or out of time.
  bool WaitForTls(int error) const {
    if (error == SSL_ERROR_WANT_READ) return WaitFor(connection_, POLLIN);
    if (error == SSL_ERROR_WANT_WRITE) return WaitFor(connection_, POLLOUT);
    return false;
  }

  bool SendAll(std::string_view bytes) {
    if (tls_) {
      while (!bytes.empty()) {
        std::size_t sent = 0;
        if (SSL_write_ex(tls_.get(), bytes.data(), bytes.size(), &sent) == 1) bytes.remove_prefix(sent);
        else if (!WaitForTls(SSL_get_error(tls_.get(), 0))) return false;
      }
      return true;
    }
    return SendPlain(bytes);
  }

  // Sends on the socket itself, past TLS.
  bool SendPlain(std::string_view bytes) {
    while (!bytes.empty()) {
      if (connection_ < 0 || !WaitFor(connection_, POLLOUT)) return false;
      const ssize_t sent = ::send(connection_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent < 0 && errno != EAGAIN && errno != EINTR) return false;
      if (sent > 0) bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

  // Receives once into pending_ (and the record); false at the client's close, a failure or the end.
  bool ReceiveSome() {
    if (connection_ < 0 || !WaitFor(connection_, POLLIN)) return false;
    char chunk[65536];
    ssize_t got = 0;
    if (tls_) {
      std::size_t read = 0;
      if (SSL_read_ex(tls_.get(), chunk, sizeof chunk, &read) != 1)
        return SSL_get_error(tls_.get(), 0) == SSL_ERROR_WANT_READ;
      got = static_cast<ssize_t>(read);
    } else {
      got = ::recv(connection_, chunk, sizeof chunk, MSG_DONTWAIT);
      if (got < 0) return errno == EAGAIN || errno == EINTR;
      if (got == 0) return false;
    }
    pending_.append(chunk, static_cast<std::size_t>(got));
    if (options_.record) {
      std::lock_guard<std::mutex> lock(mutex_);
      received_.append(chunk, static_cast<std::size_t>(got));
    }
    return true;
  }

  bool ReadUntil(const std::string& terminator) {
    std::size_t from = 0;
    for (;;) {
      const std::size_t found = pending_.find(terminator, from);
      if (found != std::string::npos) {
        pending_.erase(0, found + terminator.size());
        return true;
      }
      from = pending_.size() >= terminator.size() ? pending_.size() - terminator.size() + 1 : 0;
      if (!ReceiveSome()) return false;
    }
  }

  void CloseConnection() {
    tls_.reset();
    if (connection_ >= 0) ::close(connection_);
    connection_ = -1;
  }

  struct FreeSsl {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
  };

  std::vector<scripted::Step> script_;
  Options options_;
  Clock::time_point deadline_;
  LoopbackListener listener_{16};
  int connection_ = -1;  // used by the server thread only, as are the TLS members
  TlsBioMethod bioMethod_ = NewSocketBioMethod();
  std::unique_ptr<SSL_CTX, FreeSsl> tlsContext_;
  std::unique_ptr<SSL, FreeSsl> tls_;
  std::string pending_;  // received, not yet consumed by a ReadUntil
  mutable std::mutex mutex_;
  std::string received_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> completed_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
};
