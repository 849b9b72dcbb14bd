/*
 * Any stop cause other than Terminate and HangUp exits as an interrupt.
 */
#include "app/cli/ExitCodes.h"

int StopExitCode(TStopSwitch::Cause cause) {
  if (cause == TStopSwitch::Cause::Terminate) return ExitTerminated;
  if (cause == TStopSwitch::Cause::HangUp) return ExitHungUp;
  return ExitInterrupted;
}
