#pragma once
// How `corvane check` prints its findings: one line each, worst first, with the option that mends it.
#include <ostream>
#include <vector>

#include "app/delivery/SendCheck.h"

// "error: ...", "warning: ... (mended by --message-id)", "note: ...", then a count of each.
void PrintCheckReport(const std::vector<CheckFinding>& findings, std::ostream& out);
