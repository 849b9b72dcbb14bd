/*
 * Turns the counters of a mailbox reading into lines of text, and a decision into the short
 * reference of where it belongs. Both functions only format what they are given and keep no state,
 * so a caller may use them in either order and as often as it likes.
 */
#include "app/mailbox/BounceSummary.h"

namespace {

std::string Line(const char* name, std::size_t count) { return std::string(name) + ": " + std::to_string(count); }

}  // namespace

std::vector<std::string> BounceSummaryLines(const TBounceCounts& counts, bool dryRun) {
  std::vector<std::string> lines = {Line("read", counts.read),
                                    Line("attributed", counts.attributed),
                                    Line("hard", counts.hard),
                                    Line("soft", counts.soft),
                                    Line("complaints", counts.complaints),
                                    Line("unsubscribes", counts.unsubscribes),
                                    Line("auto-replies ignored", counts.autoReplies),
                                    Line("other reports ignored", counts.ignored),
                                    Line("not ours", counts.notOurs)};
  // Rare (another mail client at the mailbox meanwhile), so told only when it happened.
  if (counts.gone != 0) lines.push_back(Line("gone before read", counts.gone));
  // A dry run ends here with its own closing line: it writes nothing to the store, so the repeated
  // and suppressed counts are left out rather than shown.
  if (dryRun) {
    lines.emplace_back("dry run: nothing was changed or put aside");
    return lines;
  }
  lines.push_back(Line("read before", counts.repeated));
  lines.push_back(Line("suppressed", counts.suppressed));
  return lines;
}

std::string CampaignLine(const TReportDecision& decision) {
  return decision.campaign == 0 ? std::string()
                                : std::to_string(decision.campaign) + "/" + std::to_string(decision.line);
}
