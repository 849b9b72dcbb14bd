/*
 * Formats a campaign's counts as a live progress line and as a closing summary. ShowProgress
 * limits how often a line appears and remembers what was settled before this run, which Line needs
 * for its rate and time left. On a terminal the line is redrawn in place and stays open, so other
 * output must call EndLine first, as ShowNotice does.
 */
#include "app/cli/CampaignProgress.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr std::chrono::milliseconds kTerminalEvery{100};  // often enough to look live, cheap at any rate
constexpr std::chrono::seconds kLogEvery{5};

// Rounds before choosing the unit, so 59.6 seconds gives "1m 00s" and not "60s"; 3725 seconds
// gives "1h 02m", with the seconds dropped.
std::string Duration(double seconds) {
  const auto total = static_cast<long long>(std::llround(seconds));
  char text[32];
  if (total >= 3600) std::snprintf(text, sizeof text, "%lldh %02lldm", total / 3600, total / 60 % 60);
  else if (total >= 60) std::snprintf(text, sizeof text, "%lldm %02llds", total / 60, total % 60);
  else std::snprintf(text, sizeof text, "%llds", total);
  return text;
}

}  // namespace

std::string Grouped(std::size_t number) {
  std::string digits = std::to_string(number);
  // Works from the right, so an inserted comma does not shift the places still to come: 1234567
  // becomes 1234,567 and then 1,234,567.
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

// lastShown_ copies started_, so started_ must be declared before it. The first unfinished line
// therefore waits a full interval.
TCampaignProgress::TCampaignProgress(std::ostream& err, bool terminal)
    : err_(err), terminal_(terminal), started_(Clock::now()), lastShown_(started_) {}

void TCampaignProgress::ShowProgress(const TCampaignCounts& counts) {
  const Clock::time_point now = Clock::now();
  // While nothing new is settled, the earlier run's count becomes the baseline, which keeps that
  // work out of this run's rate.
  if (counts.Settled() == counts.earlier) settledAtStart_ = counts.earlier;
  const bool done = counts.Settled() == counts.mails;
  // The finished state skips the interval below, so the last counts always appear, but only once
  // however often it is reported.
  if (done && shownDone_) return;
  shownDone_ = done;
  if (!done && now - lastShown_ < (terminal_ ? Clock::duration(kTerminalEvery) : Clock::duration(kLogEvery))) return;
  lastShown_ = now;
  const std::string line = Line(counts);
  if (terminal_) {
    err_ << '\r' << line << "\x1b[K";  // the rest of a longer earlier line cleared
    lineOpen_ = true;
  } else {
    err_ << line << '\n';
  }
  err_.flush();
}

std::string TCampaignProgress::Line(const TCampaignCounts& counts) const {
  const double seconds = std::chrono::duration<double>(Clock::now() - started_).count();
  // With 400 settled at the start and 500 now, 100 mails in 10 seconds show as 10.0 mails/s.
  const std::size_t settledNow = counts.Settled() - settledAtStart_;
  const double rate = seconds > 0 ? static_cast<double>(settledNow) / seconds : 0;
  std::string line = "sent " + Grouped(counts.delivered) + "/" + Grouped(counts.mails) + ", refused " +
                     Grouped(counts.refused) + ", deferred " + Grouped(counts.deferred);
  if (counts.uncertain != 0) line += ", uncertain " + Grouped(counts.uncertain);
  if (counts.suppressed != 0) line += ", suppressed " + Grouped(counts.suppressed);
  if (counts.duplicates != 0) line += ", duplicates " + Grouped(counts.duplicates);
  char rateText[32];
  std::snprintf(rateText, sizeof rateText, ", %.1f mails/s", rate);
  line += rateText;
  // A rate of 0 would divide by zero, so no estimate is shown then. With 600 mails to go at 2 a
  // second it reads "5m 00s left".
  if (rate > 0 && counts.Settled() < counts.mails)
    line += ", " + Duration(static_cast<double>(counts.mails - counts.Settled()) / rate) + " left";
  return line;
}

void TCampaignProgress::ShowNotice(const std::string& text) {
  EndLine();
  err_ << text << '\n';
}

// Does nothing when no line is open, so it may be called repeatedly without adding blank lines.
void TCampaignProgress::EndLine() {
  if (lineOpen_) err_ << '\n';
  lineOpen_ = false;
}

std::string CampaignSummary(const TCampaignResult& result, const std::string& journalPath) {
  const TCampaignCounts& c = result.counts;
  std::string text = "Sent " + Grouped(c.delivered) + " of " + Grouped(c.mails) + (c.mails == 1 ? " mail" : " mails") +
                     " through " + result.relay;
  if (c.earlier != 0) text += " (" + Grouped(c.earlier) + " settled by the earlier run)";
  text += ": " + Grouped(c.refused) + " refused, " + Grouped(c.deferred) + " deferred, " + Grouped(c.uncertain) +
          " uncertain";
  if (c.suppressed != 0) text += ", " + Grouped(c.suppressed) + " suppressed";
  if (c.duplicates != 0) text += ", " + Grouped(c.duplicates) + (c.duplicates == 1 ? " duplicate" : " duplicates");
  // Mails neither settled now nor earlier, as after a stop; 1,500 mails with 1,200 settled give
  // "300 not tried".
  if (c.Settled() < c.mails) text += ", " + Grouped(c.mails - c.Settled()) + " not tried";
  text += ".";
  if (!journalPath.empty()) text += " Journal: " + journalPath;
  text += "\n";
  // With a single relay these lines would only repeat the totals.
  if (result.relays.size() > 1)
    for (const TRelayCounts& relay : result.relays)
      text += "  " + relay.relay + ": " + Grouped(relay.delivered) + " delivered, " + Grouped(relay.refused) +
              " refused, " + Grouped(relay.deferred) + " deferred, " + Grouped(relay.uncertain) + " uncertain\n";
  return text;
}
