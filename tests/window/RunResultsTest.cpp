// The Qt-free parts of the window's run: the pace and the results rows.
#include <gtest/gtest.h>

#include "app/delivery/ReplyOutcome.h"
#include "app/delivery/SendRun.h"
#include "app/window/RunProgress.h"
#include "app/window/RunResults.h"

namespace {

using namespace std::chrono_literals;

// A resumed run's pace counts only the mails of this run, not those the earlier run settled.
TEST(RunProgress, ShowsThePaceAndTheTimeLeftOnceAMailHasGone) {
  // Every time is computed from this fixed point, so the test waits for nothing and gives the same
  // result on each run.
  const TRunProgress::Clock::time_point start{};
  struct Case {
    std::size_t done, total;
    std::chrono::milliseconds elapsed;
    const char* text;
    std::size_t earlier = 0;
  };
  // Pace is (done - earlier) / elapsed, and the time left is (total - done) / pace. 10 mails in 2
  // s give 5.0 per second, and the other 90 take 18 s; with 20 of 30 settled earlier the pace is
  // again 5.0, and 70 are left for 14 s. Half a second left shows as 0:01, and 3999 s as 1:06:39.
  // With no time elapsed or no mail of this run gone there is no pace, so the text is empty.
  for (const Case& c : {Case{0, 100, 5000ms, ""}, Case{10, 100, 0ms, ""}, Case{10, 100, 2000ms, "5.0 mails/s, 0:18 left"},
                        Case{100, 100, 4000ms, "25.0 mails/s, 0:00 left"},
                        Case{10, 40000, 1000ms, "10.0 mails/s, 1:06:39 left"},
                        Case{3, 4, 1500ms, "2.0 mails/s, 0:01 left"},
                        Case{30, 100, 2000ms, "5.0 mails/s, 0:14 left", 20}, Case{20, 100, 2000ms, "", 20}}) {
    TRunProgress progress(c.total, start);
    progress.Update(c.done, start + c.elapsed, c.earlier);
    EXPECT_EQ(progress.Text(), c.text) << c.done << " of " << c.total;
  }
}

TEST(RunResults, ALaterOutcomeOfTheSameRecipientsReplacesTheEarlierOne) {
  TRunResults results;
  const TSmtpReply busy{451, "4.3.0", "try later"};
  // The letter test picks out "deferred" alone, since "delivered" has an "l" in third place; that
  // status gets the 451 and the others a 250. CampaignRow returns an optional, so a row is added
  // only when there is one.
  for (auto status : {"deferred", "sending", "delivered"})
    if (auto row = CampaignRow(2, {"a@example.com", "b@example.com"}, status, status[0] == 'd' && status[2] == 'f' ? busy : TSmtpReply{250, "", "OK"}))
      results.Add(*row);
  if (auto row = CampaignRow(3, {"c@example.com"}, "refused", {550, "5.1.1", "no such user"})) results.Add(*row);
  ASSERT_EQ(results.Rows().size(), 2u);
  EXPECT_EQ(results.Rows()[0], (TResultRow{2, "a@example.com b@example.com", "delivered", "250 OK"}));
  EXPECT_EQ(results.Rows()[1], (TResultRow{3, "c@example.com", "refused", "550 5.1.1 no such user"}));
  EXPECT_TRUE(results.AnyUndelivered());
}

TEST(RunResults, APlainRunsRowsFollowItsLinesAndSkipBlankOnes) {
  const TStringList lines{"one@example.com", "", "two@example.com, three@example.com", "four@example.com",
                          "five@example.com"};
  TPlainRunTold told;
  told.replies[0] = {250, "2.0.0", "queued as 1"};
  told.replies[2] = {250, "", "OK"};
  told.failure = "550 no";
  SendRunResult failed;
  failed.outcome = SendRunOutcome::SendFailed;
  failed.sent = 1;
  failed.failedLine = 2;
  EXPECT_EQ(PlainRunRows(lines, failed, told),
            (std::vector<TResultRow>{{1, "one@example.com", "delivered", "250 2.0.0 queued as 1"},
                                     {3, "two@example.com three@example.com", "failed", "550 no"},
                                     {4, "four@example.com", "not sent", "not reached: the run ended at line 3"},
                                     {5, "five@example.com", "not sent", "not reached: the run ended at line 3"}}));
  SendRunResult stopped;
  stopped.outcome = SendRunOutcome::Stopped;
  stopped.sent = 2;
  std::vector<TResultRow> rows = PlainRunRows(lines, stopped, told);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[1], (TResultRow{3, "two@example.com three@example.com", "delivered", "250 OK"}));
  EXPECT_EQ(rows[2], (TResultRow{4, "four@example.com", "not sent", "not reached: the run was stopped"}));

  // Nothing went: every line carries the reason.
  SendRunResult unconnected;
  unconnected.outcome = SendRunOutcome::ConnectFailed;
  // `told` still carries the replies and the failure used above; none of them may show in a run
  // that never connected.
  told.nothingSent = "Cannot connect to 127.0.0.1:1: refused";
  rows = PlainRunRows(lines, unconnected, told);
  ASSERT_EQ(rows.size(), 4u);
  for (const TResultRow& row : rows) EXPECT_EQ(row.reply, told.nothingSent) << row.line;
  EXPECT_EQ(rows[0].status, "not sent");
}

// RFC 4180: fields with a comma, a quote or a line break are quoted, quotes doubled, records end in CR LF.
TEST(RunResults, TheCsvQuotesWhatNeedsQuoting) {
  // The line break inside the first reply is kept within its quotes, so that record spans two
  // lines of text. Spaces between recipients need no quotes.
  EXPECT_EQ(ResultsCsv({{7, "a@example.com", "refused", "550 5.7.1 no, \"really\"\r\nnot here"},
                        {8, "b@example.com c@example.com", "delivered", "250 OK"}}),
            "line,recipients,status,reply\r\n"
            "7,a@example.com,refused,\"550 5.7.1 no, \"\"really\"\"\r\nnot here\"\r\n"
            "8,b@example.com c@example.com,delivered,250 OK\r\n");
}

}  // namespace
