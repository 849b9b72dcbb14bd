#pragma once
// A request to stop a send run (plain or campaign), from a signal handler or the window. The first
// request lets the mail in flight finish; a second one stops at once by shutting the connection's
// socket down, so a wait for the server ends now. Every operation is lock-free and safe inside a
// signal handler.
#include <signal.h>

#include <atomic>

class TStopSwitch {
public:
  enum class Cause { None, Interrupt, Terminate, HangUp };

  // Counts a request; the second stops at once.
  void Request(Cause cause) noexcept;
  bool Requested() const noexcept { return requests_.load() > 0; }
  bool Immediate() const noexcept { return requests_.load() > 1; }
  Cause FirstCause() const noexcept { return cause_.load(); }

  // The socket an immediate stop shuts down (-1: none).
  void WatchSocket(int handle) noexcept { socket_.store(handle); }

private:
  std::atomic<int> requests_{0};
  std::atomic<Cause> cause_{Cause::None};
  std::atomic<int> socket_{-1};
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
