// The campaign engine with the SMTP connection against a server that plays what a real campaign
// meets, all in one run: two addresses refused for good, every address greylisted once, the
// connection cut after every 100 mails, "421 too many messages" at mail 250, the connection dropped
// after the final "." of mail 300 and silence past the time limit at mail 400. The run is the same
// whether the server offers PIPELINING or not.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/app/CampaignSupport.h"
#include "support/app/SendFixture.h"
#include "support/app/SmtpCampaign.h"

using namespace sendtest;
using namespace campaigntest;

namespace {

class CampaignAgainstFaults : public SendFixture, public testing::WithParamInterface<bool> {};

TEST_P(CampaignAgainstFaults, EveryOtherLineIsDeliveredExactlyOnceAndTheJournalSaysWhatHappened) {
  constexpr int kLines = 500;
  std::vector<std::string> faults = {"--refuse", Reader(3), "--refuse", Reader(7), "--greylist", "--cut-every",
                                     "100", "--busy-at", "250", "--drop-after-dot", "300", "--stall-at", "400",
                                     "--lifetime", "120"};
  if (GetParam()) faults.push_back("--pipelining");
  CaptureServer server("fault_smtp.py", faults);
  SmtpCampaign campaign(server.Port(), kLines, "<html><body><p>hello</p></body></html>\r\n");
  campaign.smtp.ReadTimeout = 300;  // the silent server at mail 400 is given up after this long
  campaign.KeepGoingQuickly();
  const fs::path journalPath = folder_ / "journal.csv";
  const TCampaignResult result = campaign.Run(journalPath);

  EXPECT_EQ(result.end, TCampaignEnd::Finished) << result.failure;
  EXPECT_EQ(result.counts.mails, 500u);
  EXPECT_EQ(result.counts.delivered, 497u);
  EXPECT_EQ(result.counts.refused, 2u);
  EXPECT_EQ(result.counts.uncertain, 1u);
  EXPECT_EQ(result.counts.deferred, 0u);
  EXPECT_FALSE(campaign.smtp.Binding().HandleAllocated());

  const auto rows = JournalRows(journalPath);
  const auto statuses = FinalStatuses(rows);
  const auto delivered = DeliveredCounts(server.Outbox());
  int uncertainLine = 0;
  for (int line = 1; line <= kLines; ++line) {
    const std::string& status = statuses.at(line);
    if (line == 3 || line == 7) {
      EXPECT_EQ(status, "refused") << line;
      EXPECT_FALSE(delivered.contains(Reader(line))) << line;
      continue;
    }
    if (status == "uncertain") {
      EXPECT_EQ(uncertainLine, 0) << "a second uncertain line " << line;
      uncertainLine = line;
    } else {
      EXPECT_EQ(status, "delivered") << line;
    }
    // The server's own count: once, the uncertain mail included (the server took it and then hung up).
    EXPECT_EQ(delivered.count(Reader(line)) ? delivered.at(Reader(line)) : 0, 1) << line;
  }
  EXPECT_NE(uncertainLine, 0);

  std::map<std::string, int> deferredCodes;
  for (const JournalRow& row : rows) {
    if (row.status == "deferred") ++deferredCodes[row.code];
    if (row.status == "refused") {
      EXPECT_EQ(row.code, "550");
      EXPECT_EQ(row.enhanced, "5.1.1");
    }
  }
  // Greylisting deferred every line once; the 421 one line a second time. Lost connections before the
  // final "." (the cuts and the time-out) made no row: those mails went again at once.
  EXPECT_EQ(deferredCodes, (std::map<std::string, int>{{"451", 498}, {"421", 1}}));
}

INSTANTIATE_TEST_SUITE_P(Server, CampaignAgainstFaults, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "Pipelining" : "LockStep";
                         });

}  // namespace
