// The campaign loop leaving recipients out (suppressed, duplicates) and giving each line its own
// MAIL FROM: what goes into the transactions, what each line counts as, what is recorded.
#include <gtest/gtest.h>

#include <set>

#include "support/app/CampaignFakes.h"
#include "app/delivery/Campaign.h"
#include "app/input/StopSwitch.h"
#include "message/IdMessage.h"

using namespace campaigntest;
using Envelopes = std::vector<std::vector<std::string>>;
using Status = TDeliveryStatus;

namespace {

class OutcomeLog : public NullReport {
public:
  void ShowOutcome(std::size_t line, const std::vector<std::string>& recipients, std::string_view status,
                   const TSmtpReply& reply) override {
    // Dropped so that rows holds only how each line ended, not that an attempt began.
    if (status == "sending") return;
    std::string text = std::to_string(line) + " ";
    for (const std::string& r : recipients) text += r + " ";
    rows.push_back(text + std::string(status) + " " + ReplyText(reply));
  }
  std::vector<std::string> rows;
};

class CampaignSkip : public ::testing::Test {
protected:
  // Fill in settings_ before calling, since the campaign is built here and gone on return. The
  // connection stays in a member so that its envelopes and senders can still be read afterwards; a
  // second call replaces it.
  TCampaignResult Run(const TStringList& lines, Server server) {
    connection_ = std::make_unique<FakeConnection>(std::move(server));
    const TStringListAddresses addresses(lines);
    TCampaign campaign(*connection_, message_, addresses, settings_, clock_, stop_, report_);
    return campaign.Run();
  }

  TCampaignSettings settings_;
  TIdMessage message_;
  FakeClock clock_;
  TStopSwitch stop_;
  OutcomeLog report_;
  std::unique_ptr<FakeConnection> connection_;
};

TEST_F(CampaignSkip, SuppressedAndDuplicateRecipientsAreRecordedAndTheRestSent) {
  const std::set<std::string> suppressed = {"s@x.test"};
  // An empty optional lets the address through; a text leaves it out and becomes the reply part of
  // its row. The set is captured by reference, so it must outlive the run.
  settings_.suppression = [&](std::string_view address) -> std::optional<std::string> {
    if (!suppressed.contains(std::string(address))) return std::nullopt;
    return "suppressed: manual";
  };
  settings_.skipDuplicates = true;
  // Without keep-going: leaving a recipient out is no failure that ends the run.
  const TCampaignResult result =
      Run({"a@x.test", "s@x.test", "b@x.test, s@x.test, a@X.test", "A@x.test", "a@x.test, s@x.test"},
          [&](const auto& envelope, int) { return AllGet(envelope, Status::Delivered, 250); });
  EXPECT_EQ(connection_->envelopes, (Envelopes{{"a@x.test"}, {"b@x.test"}, {"A@x.test"}}));
  EXPECT_EQ(result.end, TCampaignEnd::Finished) << result.failure;
  EXPECT_EQ(result.counts.mails, 5u);
  EXPECT_EQ(result.counts.delivered, 3u);  // line 3 counts by the recipient it was sent to
  EXPECT_EQ(result.counts.suppressed, 2u);  // line 5: suppressed before duplicate
  EXPECT_EQ(result.counts.duplicates, 0u);
  EXPECT_TRUE(result.counts.AllDone());
  // Within a line, the recipients left out come first in their written order, then the one sent
  // to.
  const std::vector<std::string> rows = {
      "1 a@x.test delivered 250 reply",
      "2 s@x.test suppressed suppressed: manual",
      "3 s@x.test suppressed suppressed: manual",
      "3 a@X.test duplicate duplicate of line 1",  // the domain's case is no other mailbox
      "3 b@x.test delivered 250 reply",
      "4 A@x.test delivered 250 reply",             // the local part's is
      "5 a@x.test duplicate duplicate of line 1",
      "5 s@x.test suppressed suppressed: manual",
  };
  EXPECT_EQ(report_.rows, rows);
}

TEST_F(CampaignSkip, EachLineGoesFromItsOwnEnvelopeSenderRetriesToo) {
  settings_.keepGoing = true;
  settings_.envelopeSender = [](std::size_t index) { return "b+" + std::to_string(index + 1) + "@x.test"; };
  int tries = 0;
  const TCampaignResult result = Run({"a@x.test", "", "c@x.test"}, [&](const auto& envelope, int) {
    if (envelope[0] == "c@x.test" && tries++ == 0) return AllGet(envelope, Status::Deferred, 451);
    return AllGet(envelope, Status::Delivered, 250);
  });
  EXPECT_EQ(result.counts.delivered, 2u);
  EXPECT_EQ(connection_->senders, (std::vector<std::string>{"b+1@x.test", "b+3@x.test", "b+3@x.test"}));
}

TEST_F(CampaignSkip, DuplicatesAreSentWithoutTheOption) {
  const TCampaignResult result = Run({"a@x.test", "a@x.test"}, [](const auto& envelope, int) {
    return AllGet(envelope, Status::Delivered, 250);
  });
  EXPECT_EQ(connection_->envelopes, (Envelopes{{"a@x.test"}, {"a@x.test"}}));
  // With no envelopeSender set, both transactions record an empty sender.
  EXPECT_EQ(connection_->senders, (std::vector<std::string>{"", ""}));
  EXPECT_EQ(result.counts.delivered, 2u);
}

}  // namespace
