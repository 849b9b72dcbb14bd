/*
 * Turns stop requests into a count, a first cause and, from the second request on, shut-down
 * sockets. Signals reach the switch through signalTarget, which is set before the handlers are
 * installed and cleared after the previous ones are back, so OnStopSignal finds the switch
 * throughout.
 */
#include "app/input/StopSwitch.h"

#include <signal.h>
#include <sys/socket.h>

#include <stdexcept>

void TStopSwitch::Request(Cause cause) noexcept {
  Cause none = Cause::None;
  // Succeeds only while the cause is still None, so a SIGTERM after a SIGINT leaves Interrupt in
  // place.
  cause_.compare_exchange_strong(none, cause);
  // fetch_add gives the count before this request: the first makes 0 + 1 and returns, the second 1
  // + 1 and goes on.
  if (requests_.fetch_add(1) + 1 < 2) return;
  for (const std::atomic<int>& socket : sockets_) {
    const int handle = socket.load();
    if (handle >= 0) ::shutdown(handle, SHUT_RDWR);  // async-signal-safe; the blocked read or write fails now
  }
}

void TStopSwitch::WatchSocket(std::size_t slot, int handle) noexcept {
  sockets_[slot].store(handle);
  // Stored before the count is read: a request counted meanwhile either sees this handle or is seen here.
  if (handle >= 0 && Immediate()) ::shutdown(handle, SHUT_RDWR);
}

namespace {

std::atomic<TStopSwitch*> signalTarget{nullptr};

TStopSwitch::Cause CauseOf(int signal) {
  if (signal == SIGTERM) return TStopSwitch::Cause::Terminate;
  if (signal == SIGHUP) return TStopSwitch::Cause::HangUp;
  return TStopSwitch::Cause::Interrupt;
}

extern "C" void OnStopSignal(int signal) {
  if (TStopSwitch* stop = signalTarget.load()) stop->Request(CauseOf(signal));
}

}  // namespace

TSignalStop::TSignalStop(TStopSwitch& stop) {
  TStopSwitch* none = nullptr;
  if (!signalTarget.compare_exchange_strong(none, &stop)) throw std::logic_error("a signal stop is already installed");
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, &previousInterrupt_);
  ::sigaction(SIGTERM, &action, &previousTerminate_);
  ::sigaction(SIGHUP, &action, &previousHangUp_);
}

TSignalStop::~TSignalStop() {
  ::sigaction(SIGINT, &previousInterrupt_, nullptr);
  ::sigaction(SIGTERM, &previousTerminate_, nullptr);
  ::sigaction(SIGHUP, &previousHangUp_, nullptr);
  signalTarget.store(nullptr);
}
