#pragma once
// How `corvane check` prints its findings: one line each, worst first, with the option that mends it.
#include <ostream>
#include <vector>

#include "app/delivery/SendCheck.h"

// "warning: the text part is empty: ... (mended by --text-from-html)".
std::string FindingLine(const CheckFinding& finding);

// "error: ...", "warning: ... (mended by --message-id)", "note: ...", then a count of each.
void PrintCheckReport(const std::vector<CheckFinding>& findings, std::ostream& out);
