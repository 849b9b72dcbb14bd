/*
 * Prints the content check's warnings and errors and decides whether sending may go on.
 */
#include "app/cli/SendPreflight.h"

#include "app/cli/CheckReport.h"
#include "app/delivery/SendCheck.h"

bool PassesSendPreflight(const SendRunInput& input, bool sendAnyway, std::ostream& err) {
  bool errors = false;
  for (const CheckFinding& finding : CheckContent(input)) {
    if (finding.severity == CheckSeverity::Note) continue;
    errors = errors || finding.severity == CheckSeverity::Error;
    err << "corvane send: " << FindingLine(finding) << '\n';
  }
  // With sendAnyway the errors have still been printed above; they just no longer stop the run.
  if (!errors || sendAnyway) return true;
  err << "corvane send: the mail has errors, nothing was sent; mend them, or pass " << SendAnywayOption
      << " to send it as it is\n";
  return false;
}
