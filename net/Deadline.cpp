#include "net/Deadline.h"

#include <climits>

Deadline Deadline::After(int ms) {
  if (ms < 0) return {};
  return Deadline(Clock::now() + std::chrono::milliseconds(ms));
}

int Deadline::RemainingMs() const {
  if (!at_) return -1;
  // Rounded up, so that a wait never ends before the deadline.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*at_ - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(left < INT_MAX ? left : INT_MAX);
}
