/*
 * Turns check findings into printed lines and closes them with a tally by severity.
 * PrintCheckReport writes the findings in the order given, so the caller sorts them worst first.
 */
#include "app/cli/CheckReport.h"

#include <string_view>

namespace {

std::string_view SeverityName(CheckSeverity severity) {
  // Note leaves the switch and shares the final return.
  switch (severity) {
    case CheckSeverity::Error: return "error";
    case CheckSeverity::Warning: return "warning";
    case CheckSeverity::Note: break;
  }
  return "note";
}

// The plural just adds an "s": 0 gives "0 errors", 1 gives "1 error".
std::string Counted(std::size_t count, std::string_view word) {
  return std::to_string(count) + " " + std::string(word) + (count == 1 ? "" : "s");
}

}  // namespace

std::string FindingLine(const CheckFinding& finding) {
  std::string line = std::string(SeverityName(finding.severity)) + ": " + finding.text;
  if (!finding.remedy.empty()) line += " (mended by " + finding.remedy + ")";
  return line;
}

void PrintCheckReport(const std::vector<CheckFinding>& findings, std::ostream& out) {
  // Indexed by the severity's numeric value, so the enumerators have to stay within 0 to 2.
  std::size_t counts[3] = {};
  for (const CheckFinding& finding : findings) {
    ++counts[static_cast<int>(finding.severity)];
    out << FindingLine(finding) << '\n';
  }
  out << Counted(counts[static_cast<int>(CheckSeverity::Error)], "error") << ", "
      << Counted(counts[static_cast<int>(CheckSeverity::Warning)], "warning") << ", "
      << Counted(counts[static_cast<int>(CheckSeverity::Note)], "note") << ".\n";
}
