#include "net/PollWait.h"

#include <poll.h>

#include <cerrno>
#include <climits>

int RemainingMs(PollClock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - PollClock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(left < INT_MAX ? left : INT_MAX);
}

int PollFor(int handle, short events, int timeoutMs) {
  const auto deadline = PollClock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    pollfd entry{handle, events, 0};
    const int ready = ::poll(&entry, 1, timeoutMs < 0 ? -1 : RemainingMs(deadline));
    if (ready >= 0 || errno != EINTR) return ready;
  }
}
