#pragma once
// Bounded waits on a socket, shared by the plain transport and TLS.
#include <chrono>

using PollClock = std::chrono::steady_clock;

// The milliseconds left until `deadline`, at least 0.
int RemainingMs(PollClock::time_point deadline);

// poll() for `events`, at most `timeoutMs` (negative: without limit), resumed after signals.
// Returns the poll result: above 0 ready, 0 out of time, below 0 failed.
int PollFor(int handle, short events, int timeoutMs);
