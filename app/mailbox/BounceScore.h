#pragma once
// What the decisions of one report do to the suppression store, in one transaction with the note
// that the report was read: a hard bounce, a complaint or an unsubscribe request suppresses at
// once; a soft bounce counts at most once a day per address and suppresses when the address has
// bounced softly on `softLimit` days within `softDays`. A report read before counts nothing.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "app/mailbox/ReportDecision.h"
#include "app/suppression/SuppressionStore.h"

struct TSoftBounceRule {
  int softLimit = 3;
  int softDays = 30;

  bool operator==(const TSoftBounceRule&) const = default;
};

struct TScoreOutcome {
  bool repeated = false;          // the report was read before: nothing counted
  std::vector<std::string> suppressed;  // the addresses it suppressed
};

inline constexpr std::string_view BouncesSource = "corvane bounces";

TScoreOutcome ScoreReport(TSuppressionStore& store, const std::string& reportId,
                          const std::vector<TReportDecision>& decisions, const TSoftBounceRule& rule,
                          std::chrono::system_clock::time_point now);

// "2026-12-15", the UTC day of `time`.
std::string UtcDay(std::chrono::system_clock::time_point time);
