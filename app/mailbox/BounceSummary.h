#pragma once
// What a reading of the mailbox tells the operator, in the same words wherever it is shown.
#include <string>
#include <vector>

#include "app/mailbox/BounceReader.h"

// "read: 6", "attributed: 3", ... "not ours: 3", then "read before: 0" and "suppressed: 2", or for
// a dry run "dry run: nothing was changed or put aside".
std::vector<std::string> BounceSummaryLines(const TBounceCounts& counts, bool dryRun);

// "4/17": the campaign and line a decision goes back to; empty when it goes back to none.
std::string CampaignLine(const TReportDecision& decision);
