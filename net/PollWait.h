#pragma once
// Bounded waits on a socket, shared by the plain transport and TLS.
#include "net/Deadline.h"

// poll() for `events` until `deadline`, resumed after signals.
// Returns the poll result: above 0 ready, 0 out of time, below 0 failed.
int PollUntil(int handle, short events, const Deadline& deadline);
