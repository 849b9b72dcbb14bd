#pragma once
// A request to stop a send run (plain or campaign), from a signal handler or the window. The first
// request lets the mail in flight finish; a second one stops at once by shutting the connection's
// socket down, so a wait for the server ends now. Every operation is lock-free and safe inside a
// signal handler.
#include <signal.h>

#include <array>
#include <atomic>
#include <cstddef>

class TStopSwitch {
public:
  enum class Cause { None, Interrupt, Terminate, HangUp };

  TStopSwitch() noexcept {
    for (std::atomic<int>& socket : sockets_) socket.store(-1);
  }

  // Counts a request; the second stops at once.
  void Request(Cause cause) noexcept;
  bool Requested() const noexcept { return requests_.load() > 0; }
  bool Immediate() const noexcept { return requests_.load() > 1; }
  Cause FirstCause() const noexcept { return cause_.load(); }

  // The sockets an immediate stop shuts down, one per connection a run keeps (-1: none), and so
  // the most connections a run may keep. A socket watched after the immediate stop came is shut
  // down at once.
  static constexpr std::size_t MaxSockets = 32;
  void WatchSocket(int handle) noexcept { WatchSocket(0, handle); }
  void WatchSocket(std::size_t slot, int handle) noexcept;

private:
  std::atomic<int> requests_{0};
  std::atomic<Cause> cause_{Cause::None};
  std::array<std::atomic<int>, MaxSockets> sockets_;
};

// Routes SIGINT, SIGTERM and SIGHUP to a stop switch while it lives, then puts the previous
// handlers back. A signal handler reaches nothing but static storage, so the switch is found through one static
// atomic pointer; only one holder may live at a time.
class TSignalStop {
public:
  explicit TSignalStop(TStopSwitch& stop);
  ~TSignalStop();
  TSignalStop(const TSignalStop&) = delete;
  TSignalStop& operator=(const TSignalStop&) = delete;

private:
  struct sigaction previousInterrupt_ {};
  struct sigaction previousTerminate_ {};
  struct sigaction previousHangUp_ {};
};
