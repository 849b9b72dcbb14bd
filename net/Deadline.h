#pragma once
// When a bounded operation must be done by, on the steady clock, or never. It is taken once, when a
// reply, a line, a write or a handshake begins, and every wait inside that operation gets only what
// is left of it: a peer that sends or takes a byte now and then cannot stretch the whole past the
// limit.
#include <chrono>
#include <optional>

class Deadline {
public:
  Deadline() = default;  // never: every wait may last without limit

  // `ms` from now; negative: never. 0 is now: a wait only looks whether it is ready.
  static Deadline After(int ms);
  // For a configured limit, where 0 or less means none.
  static Deadline ForLimit(int limitMs) { return After(limitMs > 0 ? limitMs : -1); }

  // The milliseconds left, rounded up, at least 0; -1 when never (as poll() takes them).
  int RemainingMs() const;

private:
  using Clock = std::chrono::steady_clock;
  explicit Deadline(Clock::time_point at) : at_(at) {}

  std::optional<Clock::time_point> at_;
};
