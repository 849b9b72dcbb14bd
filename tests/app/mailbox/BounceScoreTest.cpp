#include "app/mailbox/BounceScore.h"

#include <gtest/gtest.h>

#include "MailboxTestStore.h"

namespace {

using namespace std::chrono;

constexpr const char* kAddress = "reader@example.com";
const system_clock::time_point kStart = sys_days{2026y / 12 / 1} + hours(9);

TReportDecision Decision(TReportClass kind) {
  TReportDecision decision;
  decision.kind = kind;
  decision.address = kAddress;
  decision.ours = true;
  decision.reason = "test";
  return decision;
}

TScoreOutcome Score(TSuppressionStore& store, const std::string& reportId, TReportClass kind,
                    system_clock::time_point when, TSoftBounceRule rule = {}) {
  return ScoreReport(store, reportId, {Decision(kind)}, rule, when);
}

TEST(BounceScore, HardComplaintAndUnsubscribeSuppressAtOnceWithTheirReason) {
  MailboxTestStore test;
  const std::pair<TReportClass, TSuppressionReason> cases[] = {{TReportClass::Hard, TSuppressionReason::HardBounce},
                                                               {TReportClass::Complaint, TSuppressionReason::Complaint},
                                                               {TReportClass::Unsubscribe, TSuppressionReason::Unsubscribe}};
  int n = 0;
  for (const auto& [kind, reason] : cases) {
    EXPECT_EQ(Score(test.Store(), "<r" + std::to_string(++n) + ">", kind, kStart).suppressed.size(), 1u);
    EXPECT_EQ(test.Store().Find(kAddress)->reason, reason);
  }
}

TEST(BounceScore, SoftBouncesSuppressOnTheNthDayWithinTheWindowCountingADayOnce) {
  MailboxTestStore test;
  TSuppressionStore& store = test.Store();
  EXPECT_TRUE(Score(store, "<a>", TReportClass::Soft, kStart).suppressed.empty());
  EXPECT_TRUE(Score(store, "<b>", TReportClass::Soft, kStart + hours(5)).suppressed.empty());  // the same day
  EXPECT_TRUE(Score(store, "<c>", TReportClass::Soft, kStart + days(10)).suppressed.empty());
  EXPECT_FALSE(store.Find(kAddress));
  EXPECT_EQ(Score(store, "<d>", TReportClass::Soft, kStart + days(29)).suppressed.size(), 1u);
  EXPECT_EQ(store.Find(kAddress)->reason, TSuppressionReason::HardBounce);
}

TEST(BounceScore, SoftBouncesOutsideTheWindowDoNotAddUp) {
  MailboxTestStore test;
  TSuppressionStore& store = test.Store();
  const TSoftBounceRule rule{2, 7};
  EXPECT_TRUE(Score(store, "<a>", TReportClass::Soft, kStart, rule).suppressed.empty());
  EXPECT_TRUE(Score(store, "<b>", TReportClass::Soft, kStart + days(7), rule).suppressed.empty());
  EXPECT_EQ(Score(store, "<c>", TReportClass::Soft, kStart + days(8), rule).suppressed.size(), 1u);
}

TEST(BounceScore, TheSameReportTwiceCountsOnce) {
  MailboxTestStore test;
  TSuppressionStore& store = test.Store();
  const TSoftBounceRule rule{2, 30};
  EXPECT_FALSE(Score(store, "<same>", TReportClass::Soft, kStart, rule).repeated);
  const TScoreOutcome again = Score(store, "<same>", TReportClass::Soft, kStart + days(1), rule);
  EXPECT_TRUE(again.repeated);
  EXPECT_TRUE(again.suppressed.empty());
  EXPECT_FALSE(store.Find(kAddress));
  // Read again from a new handle: the note was committed.
  TSuppressionStore reopened(test.Path());
  EXPECT_FALSE(reopened.MarkReportRead("<same>"));
}

}  // namespace
