/*
 * Turns the decisions of one report into soft-bounce counts and suppressions. ScoreReport first
 * notes the report as read, then takes each decision in turn, all inside one store transaction, so
 * the note and its effects stand or fall together. Days are passed to the store as UTC text from
 * UtcDay.
 */
#include "app/mailbox/BounceScore.h"

#include <ctime>

namespace {

TSuppressionEvidence Evidence(const TReportDecision& decision) {
  return {decision.messageId, decision.status, decision.reason, decision.campaign, decision.line};
}

}  // namespace

std::string UtcDay(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &utc);
  return text;
}

TScoreOutcome ScoreReport(TSuppressionStore& store, const std::string& reportId,
                          const std::vector<TReportDecision>& decisions, const TSoftBounceRule& rule,
                          std::chrono::system_clock::time_point now) {
  TScoreOutcome outcome;
  const std::string today = UtcDay(now);
  // Today is itself one of the softDays, hence the minus 1: with 30 days and today 2026-12-15 the
  // window opens on 2026-11-16.
  const std::string firstDay = UtcDay(now - std::chrono::days(rule.softDays - 1));
  store.InTransaction([&] {
    // Must come before any counting: a report already noted leaves here with nothing scored.
    if (!store.MarkReportRead(reportId)) {
      outcome.repeated = true;
      return;
    }
    for (const TReportDecision& decision : decisions) {
      if (decision.address.empty()) continue;
      const TSuppressionEvidence evidence = Evidence(decision);
      std::optional<TSuppressionReason> reason;
      switch (decision.kind) {
        case TReportClass::Hard: reason = TSuppressionReason::HardBounce; break;
        case TReportClass::Complaint: reason = TSuppressionReason::Complaint; break;
        case TReportClass::Unsubscribe: reason = TSuppressionReason::Unsubscribe; break;
        case TReportClass::Soft:
          // The days are looked up only when this bounce was counted, so the order of the two
          // calls matters: today's bounce has to be in the store before the total is compared with
          // the limit.
          if (store.CountSoftBounce(decision.address, today, BouncesSource, evidence) &&
              store.SoftBounceDays(decision.address, firstDay) >= rule.softLimit)
            reason = TSuppressionReason::HardBounce;
          break;
        case TReportClass::AutoReply:
        case TReportClass::Ignored:
        case TReportClass::NotOurs: break;
      }
      // Still empty for a soft bounce below the limit and for the three kinds that ask nothing.
      if (!reason) continue;
      TSuppressionEvidence why = evidence;
      if (decision.kind == TReportClass::Soft)
        why.diagnostic = "soft bounces on " + std::to_string(rule.softLimit) + " days within " +
                         std::to_string(rule.softDays) + "; the last: " + decision.reason;
      store.Add({decision.address}, *reason, BouncesSource, why);
      outcome.suppressed.push_back(decision.address);
    }
  });
  return outcome;
}
