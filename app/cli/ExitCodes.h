#pragma once
// The exit statuses of `corvane`, one list for every run kind.
#include "app/input/StopSwitch.h"

inline constexpr int ExitAllSent = 0;          // every mail (every line) sent
inline constexpr int ExitRunFailed = 1;        // a mail, the connection or its close failed; the run could not go on
inline constexpr int ExitBadInput = 2;         // refused before anything was sent: usage, a file, a setting
inline constexpr int ExitNotAllDelivered = 3;  // a campaign finished with lines refused, deferred or uncertain
inline constexpr int ExitHungUp = 129;         // stopped by SIGHUP
inline constexpr int ExitInterrupted = 130;    // stopped by SIGINT
inline constexpr int ExitTerminated = 143;     // stopped by SIGTERM

// The exit status of a run (plain or campaign) that a stop request ended.
int StopExitCode(TStopSwitch::Cause cause);
