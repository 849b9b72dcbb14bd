// The campaign engine's per-line loop against a connection whose transactions the test decides and
// a clock that moves only when the run waits: retries and their waits, refusals with and without
// keep-going, lost connections before and after the final ".", relays that do not answer, mails per
// connection, the rate limit and a stop request.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "support/app/CampaignFakes.h"
#include "app/delivery/Campaign.h"
#include "app/input/StopSwitch.h"
#include "message/IdMessage.h"
#include "smtp/SmtpSecurityErrors.h"

using namespace campaigntest;
using namespace std::chrono_literals;
using Envelopes = std::vector<std::vector<std::string>>;
using Status = TDeliveryStatus;

namespace {

class CampaignLoop : public ::testing::Test {
protected:
  TCampaignResult Run(const TStringList& lines, Server server) {
    connection_ = std::make_unique<FakeConnection>(std::move(server));
    connection_->refuseOpens = refuseOpens_;
    connection_->openFailure = openFailure_;
    const TStringListAddresses addresses(lines);
    TCampaign campaign(*connection_, message_, addresses, settings_, clock_, stop_, report_);
    if (shape_) campaign.SetMailShaper(shape_);
    return campaign.Run();
  }
  FakeConnection& Connection() { return *connection_; }

  TCampaignSettings settings_ = KeepGoing();
  int refuseOpens_ = 0;
  std::exception_ptr openFailure_;
  TCampaign::ShapeMail shape_;
  TIdMessage message_;
  FakeClock clock_;
  TStopSwitch stop_;
  NullReport report_;
  std::unique_ptr<FakeConnection> connection_;

  static TCampaignSettings KeepGoing() {
    TCampaignSettings settings;
    settings.keepGoing = true;
    return settings;
  }
};

// Greylisting: the server refuses b for now twice, then takes it.
TEST_F(CampaignLoop, ADeferredLineIsRetriedAfterTheRestWithGrowingWaits) {
  int bTries = 0;
  const auto result = Run({"a@x.test", "b@x.test", "c@x.test"}, [&](const auto& envelope, int) {
    if (envelope[0] == "b@x.test" && bTries++ < 2) return AllGet(envelope, Status::Deferred, 451);
    return AllGet(envelope, Status::Delivered, 250);
  });
  EXPECT_EQ(Connection().envelopes, (Envelopes{{"a@x.test"}, {"b@x.test"}, {"c@x.test"}, {"b@x.test"}, {"b@x.test"}}));
  EXPECT_EQ(clock_.sleeps, (std::vector<TCampaignClock::Duration>{5s, 30s}));
  EXPECT_EQ(result.end, TCampaignEnd::Finished);
  EXPECT_EQ(result.counts.delivered, 3u);
  EXPECT_EQ(result.counts.deferred, 0u);
  EXPECT_EQ(Connection().opens, 1);
}

TEST_F(CampaignLoop, ALineStillDeferredAfterItsRetriesStaysDeferred) {
  settings_.retries = 2;
  const auto result = Run({"a@x.test", "b@x.test"}, [](const auto& envelope, int) {
    return AllGet(envelope, envelope[0] == "b@x.test" ? Status::Deferred : Status::Delivered,
                  envelope[0] == "b@x.test" ? 451 : 250);
  });
  EXPECT_EQ(Connection().envelopes.size(), 4u);  // a, then b three times
  EXPECT_EQ(result.counts.delivered, 1u);
  EXPECT_EQ(result.counts.deferred, 1u);
  EXPECT_EQ(result.end, TCampaignEnd::Finished);
}

// Without keep-going, the first line that is not delivered ends the run, whatever the reason.
TEST_F(CampaignLoop, WithoutKeepGoingTheFirstFailureEndsTheRun) {
  const struct {
    Status status;
    std::int16_t code;
  } cases[] = {{Status::Refused, 550}, {Status::Deferred, 451}, {Status::Deferred, 0}, {Status::Uncertain, 0}};
  for (const auto& c : cases) {
    settings_.keepGoing = false;
    const auto result = Run({"a@x.test", "b@x.test", "c@x.test"}, [&](const auto& envelope, int) {
      return envelope[0] == "b@x.test" ? AllGet(envelope, c.status, c.code) : AllGet(envelope, Status::Delivered, 250);
    });
    EXPECT_EQ(Connection().envelopes, (Envelopes{{"a@x.test"}, {"b@x.test"}})) << c.code;
    EXPECT_EQ(result.end, TCampaignEnd::Failed);
    EXPECT_TRUE(result.failure.starts_with("Failed: ")) << result.failure;
    EXPECT_EQ(result.counts.delivered, 1u);
    EXPECT_EQ(result.counts.Settled(), 2u);
  }
}

TEST_F(CampaignLoop, WithKeepGoingARefusedLineIsRecordedAndTheRunGoesOn) {
  const auto result = Run({"a@x.test", "b@x.test", "c@x.test"}, [](const auto& envelope, int) {
    return AllGet(envelope, envelope[0] == "b@x.test" ? Status::Refused : Status::Delivered,
                  envelope[0] == "b@x.test" ? 550 : 250);
  });
  EXPECT_EQ(Connection().envelopes.size(), 3u);
  EXPECT_EQ(result.counts.delivered, 2u);
  EXPECT_EQ(result.counts.refused, 1u);
  EXPECT_TRUE(clock_.sleeps.empty());
}

// A line of two recipients: the refused one is settled, only the deferred one goes again.
TEST_F(CampaignLoop, OnlyTheRecipientsStillOpenGoAgain) {
  const auto result = Run({"a@x.test, b@x.test, c@x.test"}, [](const auto& envelope, int attempt) {
    if (attempt > 0) return AllGet(envelope, Status::Delivered, 250);
    TTransactionOutcome outcome;
    outcome.reachedData = true;
    outcome.recipients = {{"a@x.test", Status::Delivered, {250, {}, "ok"}},
                          {"b@x.test", Status::Refused, {550, "5.1.1", "no such user"}},
                          {"c@x.test", Status::Deferred, {451, "4.7.1", "greylisted"}}};
    return outcome;
  });
  EXPECT_EQ(Connection().envelopes, (Envelopes{{"a@x.test", "b@x.test", "c@x.test"}, {"c@x.test"}}));
  EXPECT_EQ(result.counts.refused, 1u);  // the line's worst outcome
  EXPECT_EQ(result.counts.delivered, 0u);
}

TEST_F(CampaignLoop, AConnectionLostBeforeTheFinalDotSendsTheMailAgainAtOnceOnANewConnection) {
  const auto result = Run({"a@x.test", "b@x.test"}, [](const auto& envelope, int attempt) {
    return attempt == 0 ? AllGet(envelope, Status::Deferred, 0) : AllGet(envelope, Status::Delivered, 250);
  });
  EXPECT_EQ(Connection().envelopes, (Envelopes{{"a@x.test"}, {"a@x.test"}, {"b@x.test"}}));
  EXPECT_EQ(Connection().opens, 2);
  EXPECT_TRUE(clock_.sleeps.empty());
  EXPECT_EQ(result.counts.delivered, 2u);
}

// The same mail losing the connection twice waits its turn like any deferred line.
TEST_F(CampaignLoop, ASecondLossOfTheSameMailDefersIt) {
  const auto result = Run({"a@x.test", "b@x.test"}, [](const auto& envelope, int attempt) {
    return attempt < 2 ? AllGet(envelope, Status::Deferred, 0) : AllGet(envelope, Status::Delivered, 250);
  });
  EXPECT_EQ(Connection().envelopes, (Envelopes{{"a@x.test"}, {"a@x.test"}, {"b@x.test"}, {"a@x.test"}}));
  EXPECT_EQ(result.counts.delivered, 2u);
}

TEST_F(CampaignLoop, AnUncertainMailIsNotSentAgainUnlessAsked) {
  for (const bool resend : {false, true}) {
    settings_.resendUncertain = resend;
    const auto result = Run({"a@x.test", "b@x.test"}, [](const auto& envelope, int attempt) {
      return attempt == 0 ? AllGet(envelope, Status::Uncertain, 0) : AllGet(envelope, Status::Delivered, 250);
    });
    EXPECT_EQ(Connection().envelopes.size(), resend ? 3u : 2u);
    EXPECT_EQ(result.counts.uncertain, resend ? 0u : 1u);
    EXPECT_EQ(result.counts.delivered, resend ? 2u : 1u);
  }
}

TEST_F(CampaignLoop, A421PausesBeforeTheNextConnectionAndDefersTheMail) {
  const auto result = Run({"a@x.test", "b@x.test"}, [](const auto& envelope, int attempt) {
    return attempt == 0 ? AllGet(envelope, Status::Deferred, ReplyServiceClosing) : AllGet(envelope, Status::Delivered, 250);
  });
  EXPECT_EQ(Connection().envelopes, (Envelopes{{"a@x.test"}, {"b@x.test"}, {"a@x.test"}}));
  // 5 s before the new connection for b; a's retry was due 5 s after its deferral, so no more waiting.
  EXPECT_EQ(clock_.sleeps, (std::vector<TCampaignClock::Duration>{5s}));
  EXPECT_EQ(result.counts.delivered, 2u);
}

TEST_F(CampaignLoop, QuitsAndConnectsAgainAfterMaxMailsPerConnection) {
  settings_.maxPerConnection = 2;
  Run({"a@x.test", "b@x.test", "c@x.test", "d@x.test", "e@x.test"},
      [](const auto& envelope, int) { return AllGet(envelope, Status::Delivered, 250); });
  EXPECT_EQ(Connection().opens, 3);
  EXPECT_EQ(Connection().quits, 3);  // after 2, after 4, and at the end
}

TEST_F(CampaignLoop, ARelayListThatDoesNotAnswerIsTriedAgainAfterTheWaitsThenTheRunFails) {
  refuseOpens_ = 100;
  settings_.retries = 2;
  const auto result = Run({"a@x.test"}, [](const auto& envelope, int) { return AllGet(envelope, Status::Delivered, 250); });
  EXPECT_EQ(Connection().opens, 3);
  EXPECT_EQ(clock_.sleeps, (std::vector<TCampaignClock::Duration>{5s, 30s}));
  EXPECT_EQ(result.end, TCampaignEnd::Failed);
  EXPECT_EQ(result.failure, "connection refused");
  EXPECT_EQ(result.counts.Settled(), 0u);
  EXPECT_EQ(report_.notices.size(), 3u);
}

// Waiting cannot make a refused password or a relay without the TLS the settings ask for good: the
// run fails at the first round of relays. A greeting that did not come may come next time.
TEST_F(CampaignLoop, AConfigurationFailureIsNotTriedAgain) {
  const struct {
    std::exception_ptr failure;
    int opens;
  } cases[] = {
      {std::make_exception_ptr(EIdSmtpAuthenticationFailed(535, "login refused")), 1},
      {std::make_exception_ptr(EIdSmtpSecurityError("relay.test:25 refused STARTTLS (454 4.7.0 TLS not available)")), 1},
      {std::make_exception_ptr(EIdSmtpSecurityError("relay.test:25 does not offer STARTTLS")), 1},
      {std::make_exception_ptr(EIdSmtpSilentGreeting("relay.test:25 sent no greeting within 120 s")), 3},
  };
  settings_.retries = 2;
  for (const auto& c : cases) {
    refuseOpens_ = 100;
    openFailure_ = c.failure;
    clock_.sleeps.clear();
    const auto result = Run({"a@x.test"}, [](const auto& envelope, int) { return AllGet(envelope, Status::Delivered, 250); });
    EXPECT_EQ(Connection().opens, c.opens) << result.failure;
    EXPECT_EQ(clock_.sleeps.size(), static_cast<std::size_t>(c.opens - 1)) << result.failure;
    EXPECT_EQ(result.end, TCampaignEnd::Failed);
  }
}

// Each line's mail is shaped with that line's index; a mail that goes again keeps the Message-ID of
// its first try, so that a receiver can tell the resend from a second mail.
TEST_F(CampaignLoop, EachMailIsShapedForItsLineAndARetryKeepsItsMessageId) {
  std::vector<std::size_t> shaped;
  int made = 0;
  shape_ = [&](TIdMessage& message, std::size_t index) {
    shaped.push_back(index);
    message.ExtraHeaders().SetHeader("Message-ID", "<" + std::to_string(++made) + "@x.test>");
  };
  int bTries = 0;
  Run({"a@x.test", "", "b@x.test"}, [&](const auto& envelope, int) {
    if (envelope[0] == "b@x.test" && bTries++ == 0) return AllGet(envelope, Status::Deferred, 451);
    return AllGet(envelope, Status::Delivered, 250);
  });
  EXPECT_EQ(shaped, (std::vector<std::size_t>{0, 2, 2}));
  EXPECT_EQ(Connection().messageIds, (std::vector<std::string>{"<1@x.test>", "<2@x.test>", "<2@x.test>"}));
}

TEST_F(CampaignLoop, ARelayThatAnswersOnTheSecondTryLetsTheRunGoOn) {
  refuseOpens_ = 1;
  const auto result = Run({"a@x.test"}, [](const auto& envelope, int) { return AllGet(envelope, Status::Delivered, 250); });
  EXPECT_EQ(result.end, TCampaignEnd::Finished);
  EXPECT_EQ(result.counts.delivered, 1u);
}

TEST_F(CampaignLoop, TheRateSpacesMailsEvenly) {
  settings_.ratePerSecond = 4;
  Run({"a@x.test", "b@x.test", "c@x.test"}, [](const auto& envelope, int) { return AllGet(envelope, Status::Delivered, 250); });
  EXPECT_EQ(clock_.sleeps, (std::vector<TCampaignClock::Duration>{250ms, 250ms}));
}

TEST_F(CampaignLoop, AnAddressThatCannotBeOneIsRefusedWithoutATransaction) {
  const auto result = Run({"a@x.test", "no-at-sign", "@x.test, b@x.test", "c@"},
                          [](const auto& envelope, int) { return AllGet(envelope, Status::Delivered, 250); });
  EXPECT_EQ(Connection().envelopes, (Envelopes{{"a@x.test"}, {"b@x.test"}}));
  EXPECT_EQ(result.counts.delivered, 1u);
  EXPECT_EQ(result.counts.refused, 3u);
}

TEST_F(CampaignLoop, BlankLinesAreNoMails) {
  const auto result = Run({"", "a@x.test", " , ", "b@x.test"},
                          [](const auto& envelope, int) { return AllGet(envelope, Status::Delivered, 250); });
  EXPECT_EQ(result.counts.mails, 2u);
  EXPECT_EQ(result.counts.delivered, 2u);
}

// Three connections take the lines between them: each line goes once (a deferred one once more),
// and the counts, retries and quits are the whole run's.
TEST_F(CampaignLoop, SeveralConnectionsShareTheLinesAndTheCounts) {
  std::mutex mutex;
  std::map<std::string, int> sent;
  const Server server = [&](const std::vector<std::string>& envelope, int) {
    const std::lock_guard lock(mutex);
    const int tries = ++sent[envelope[0]];
    if (envelope[0] == "r@x.test") return AllGet(envelope, Status::Refused, 550);
    if (envelope[0] == "g@x.test" && tries == 1) return AllGet(envelope, Status::Deferred, 451);
    return AllGet(envelope, Status::Delivered, 250);
  };
  TStringList lines;
  for (int i = 0; i < 30; ++i) lines.Add("a" + std::to_string(i) + "@x.test");
  lines.Add("r@x.test");
  lines.Add("g@x.test");
  FakeConnection first(server), second(server), third(server);
  TIdMessage secondMessage, thirdMessage;
  const TStringListAddresses addresses(lines);
  TCampaign campaign(first, message_, addresses, settings_, clock_, stop_, report_);
  campaign.AddConnection(second, secondMessage);
  campaign.AddConnection(third, thirdMessage);
  const auto result = campaign.Run();

  EXPECT_EQ(result.end, TCampaignEnd::Finished);
  EXPECT_EQ(result.counts.mails, 32u);
  EXPECT_EQ(result.counts.delivered, 31u);
  EXPECT_EQ(result.counts.refused, 1u);
  EXPECT_EQ(result.counts.deferred, 0u);
  EXPECT_EQ(sent.size(), 32u);
  for (const auto& [address, tries] : sent) EXPECT_EQ(tries, address == "g@x.test" ? 2 : 1) << address;
  EXPECT_EQ(clock_.sleeps, (std::vector<TCampaignClock::Duration>{5s}));
  for (const FakeConnection* connection : {&first, &second, &third}) EXPECT_EQ(connection->opens, connection->quits);
}

// A stop between two mails: the one in flight is settled, the rest not tried, the connection quit.
TEST_F(CampaignLoop, AStopRequestEndsTheRunAfterTheMailInFlight) {
  const auto result = Run({"a@x.test", "b@x.test", "c@x.test"}, [&](const auto& envelope, int) {
    stop_.Request(TStopSwitch::Cause::Terminate);
    return AllGet(envelope, Status::Delivered, 250);
  });
  EXPECT_EQ(Connection().envelopes.size(), 1u);
  EXPECT_EQ(result.end, TCampaignEnd::Stopped);
  EXPECT_EQ(result.counts.delivered, 1u);
  EXPECT_EQ(Connection().quits, 1);
  EXPECT_EQ(stop_.FirstCause(), TStopSwitch::Cause::Terminate);
}

// Deferred lines waiting for their retry when the stop comes stay deferred.
TEST_F(CampaignLoop, AStopDuringTheRetriesLeavesTheWaitingLinesDeferred) {
  const auto result = Run({"a@x.test", "b@x.test"}, [&](const auto& envelope, int attempt) {
    if (attempt == 1) stop_.Request(TStopSwitch::Cause::Interrupt);
    return AllGet(envelope, Status::Deferred, 451);
  });
  EXPECT_EQ(Connection().envelopes.size(), 2u);
  EXPECT_EQ(result.counts.deferred, 2u);
  EXPECT_EQ(result.end, TCampaignEnd::Stopped);
}

}  // namespace
