#pragma once
// A scripted peer for connection tests: a thread on 127.0.0.1 (an ephemeral port) that accepts a
// client and plays a script of steps -- send these bytes, read what the client sends up to a line,
// pause, answer slowly, close, reset, stay silent -- and records every byte it receives.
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
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/LoopbackListener.h"

namespace scripted {

struct Step {
  enum class Kind { Send, SendSlowly, ReadUntil, StaySilent, Pause, Close, Reset, Accept };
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

  bool SendAll(std::string_view bytes) {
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
    const ssize_t got = ::recv(connection_, chunk, sizeof chunk, MSG_DONTWAIT);
    if (got < 0) return errno == EAGAIN || errno == EINTR;
    if (got == 0) return false;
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
    if (connection_ >= 0) ::close(connection_);
    connection_ = -1;
  }

  std::vector<scripted::Step> script_;
  Options options_;
  Clock::time_point deadline_;
  LoopbackListener listener_{16};
  int connection_ = -1;  // used by the server thread only
  std::string pending_;  // received, not yet consumed by a ReadUntil
  mutable std::mutex mutex_;
  std::string received_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> completed_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
};
