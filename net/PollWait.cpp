/*
 * Polls one socket, asking the deadline afresh for the remaining time after each interrupting
 * signal.
 */
#include "net/PollWait.h"

#include <poll.h>

#include <cerrno>

int PollUntil(int handle, short events, const Deadline& deadline) {
  for (;;) {
    pollfd entry{handle, events, 0};
    const int ready = ::poll(&entry, 1, deadline.RemainingMs());
    if (ready >= 0 || errno != EINTR) return ready;
  }
}
