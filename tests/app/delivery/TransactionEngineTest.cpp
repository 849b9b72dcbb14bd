// One mail transaction whose result is a value, against a scripted peer: the reply to each step
// decides each recipient's outcome, a connection lost before the final "." defers the mail and one
// lost after it leaves it uncertain; an accepted mail puts the very bytes on the wire that SendMail
// puts there. A server that offers PIPELINING gets the commands up to Data as one group, with the
// same outcomes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/app/SendFixture.h"
#include "app/page/BuildMessage.h"
#include "app/delivery/CampaignConnection.h"
#include "app/page/InlineImages.h"
#include "app/delivery/TransactionEngine.h"
#include "app/input/WorkingFolder.h"
#include "net/IdTCPSocket.h"
#include "smtp/IdSMTP.h"
#include "support/ScriptedServer.h"

using namespace sendtest;
using namespace scripted;
using Script = std::vector<Step>;
using Status = TDeliveryStatus;

namespace {

void Append(Script& script, const Step& step) { script.push_back(step); }
void Append(Script& script, const Script& steps) { script.insert(script.end(), steps.begin(), steps.end()); }
// Steps and runs of steps, in order.
template <class... Parts>
Script Join(const Parts&... parts) {
  Script joined;
  (Append(joined, parts), ...);
  return joined;
}

Script Greeted() { return {Send("220 t.test ESMTP\r\n"), ExpectLine(), Send("250-t.test\r\n250 HELP\r\n")}; }
// Rset and Mail from, each answered with `mailReply`.
Script Envelope(const std::string& mailReply = "250 2.1.0 ok\r\n") {
  return {ExpectLine(), Send("250 reset\r\n"), ExpectLine(), Send(mailReply)};
}
Script Answer(const std::string& reply) { return {ExpectLine(), Send(reply)}; }
Script Body() { return {ReadUntil("\r\n.\r\n")}; }

Script GreetedPipelining() {
  return {Send("220 t.test ESMTP\r\n"), ExpectLine(), Send("250-t.test\r\n250 PIPELINING\r\n")};
}
// The whole group read before anything is answered, then `replies` at once.
Script Group(const std::string& replies) { return {ReadUntil("Data\r\n"), Send(replies)}; }

class Transaction : public SendFixture {
protected:
  void SetUp() override {
    SendFixture::SetUp();
    input_.pageLines = {"<html><body><p>hi</p></body></html>"};
    message_ = BuildMessage(input_, BuildImageExtensions());
    smtp_.Host = "127.0.0.1";
    smtp_.ReadTimeout = 500;
  }
  TTransactionOutcome Run(ScriptedServer& server, const std::vector<std::string>& envelope,
                          TRefusalPolicy policy = TRefusalPolicy::PerRecipient) {
    smtp_.Port = server.Port();
    smtp_.OpenConnection();
    TTransactionEngine engine(smtp_, policy);
    TTransactionOutcome outcome = engine.Send(*message_, {message_->From().Address, envelope}, [&](const auto& accepted) {
      beforeEnd_ = accepted;
    });
    if (!outcome.connectionLost) smtp_.CloseConnection();
    EXPECT_FALSE(smtp_.Binding().HandleAllocated());
    server.Finish();
    return outcome;
  }
  static std::vector<std::string> Statuses(const TTransactionOutcome& outcome) {
    std::vector<std::string> statuses;
    for (const auto& r : outcome.recipients)
      statuses.push_back(r.address + " " + std::string(StatusName(r.status)) + " " + std::to_string(r.reply.code) + " " +
                         r.reply.enhanced);
    return statuses;
  }

  SendRunInput input_;
  std::unique_ptr<TIdMessage> message_;
  TIdSMTP smtp_;
  std::vector<std::string> beforeEnd_ = {"not called"};
};

TEST_F(Transaction, EachRecipientGetsTheOutcomeItsRepliesSay) {
  const struct {
    const char* name;
    Script script;
    std::vector<std::string> statuses;
    bool lost;
  } cases[] = {
      {"one accepted, one refused, one greylisted",
       Join(Greeted(), Envelope(), Answer("250 ok\r\n"), Answer("550 5.1.1 no such user\r\n"),
             Answer("451 4.7.1 greylisted\r\n"), Answer("354 go\r\n"), Body(), Send("250 2.0.0 queued\r\n"), ExpectLine()),
       {"a@x.test delivered 250 2.0.0", "b@x.test refused 550 5.1.1", "c@x.test deferred 451 4.7.1"}, false},
      {"the sender refused for good",
       Join(Greeted(), Envelope("553 5.7.1 sender rejected\r\n"), ExpectLine()),
       {"a@x.test refused 553 5.7.1", "b@x.test refused 553 5.7.1", "c@x.test refused 553 5.7.1"}, false},
      {"no recipient accepted: no DATA",
       Join(Greeted(), Envelope(), Answer("550 no\r\n"), Answer("550 no\r\n"), Answer("450 busy\r\n"), ExpectLine()),
       {"a@x.test refused 550 ", "b@x.test refused 550 ", "c@x.test deferred 450 "}, false},
      {"DATA refused for now",
       Join(Greeted(), Envelope(), Answer("250 ok\r\n"), Answer("550 no\r\n"), Answer("250 ok\r\n"),
             Answer("452 4.3.1 full\r\n"), ExpectLine()),
       {"a@x.test deferred 452 4.3.1", "b@x.test refused 550 ", "c@x.test deferred 452 4.3.1"}, false},
      {"421 at a RCPT: everything not settled waits",
       Join(Greeted(), Envelope(), Answer("250 ok\r\n"), Answer("421 4.7.0 too many messages\r\n")),
       {"a@x.test deferred 421 4.7.0", "b@x.test deferred 421 4.7.0", "c@x.test deferred 421 4.7.0"}, true},
      {"the final dot refused",
       Join(Greeted(), Envelope(), Answer("250 ok\r\n"), Answer("250 ok\r\n"), Answer("250 ok\r\n"),
             Answer("354 go\r\n"), Body(), Send("554 5.6.0 spam\r\n"), ExpectLine()),
       {"a@x.test refused 554 5.6.0", "b@x.test refused 554 5.6.0", "c@x.test refused 554 5.6.0"}, false},
      {"closed after the final dot: uncertain",
       Join(Greeted(), Envelope(), Answer("250 ok\r\n"), Answer("250 ok\r\n"), Answer("250 ok\r\n"),
             Answer("354 go\r\n"), Body(), Close()),
       {"a@x.test uncertain 0 ", "b@x.test uncertain 0 ", "c@x.test uncertain 0 "}, true},
      {"silent after the final dot: uncertain",
       Join(Greeted(), Envelope(), Answer("250 ok\r\n"), Answer("250 ok\r\n"), Answer("250 ok\r\n"),
             Answer("354 go\r\n"), Body(), StaySilent()),
       {"a@x.test uncertain 0 ", "b@x.test uncertain 0 ", "c@x.test uncertain 0 "}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server(c.script);
    const TTransactionOutcome outcome = Run(server, {"a@x.test", "b@x.test", "c@x.test"});
    EXPECT_EQ(Statuses(outcome), c.statuses);
    EXPECT_EQ(outcome.connectionLost, c.lost);
  }
}

// The lock-step table's cases against a server that offers PIPELINING and answers only once the
// whole group is in; a refusal inside the group leaves the other replies to be read all the same.
TEST_F(Transaction, PipelinedEachRecipientGetsTheOutcomeItsRepliesSay) {
  const std::string group = "Rset\r\nMail from:<corvane@localhost>\r\nRCPT to:<a@x.test>\r\nRCPT to:<b@x.test>\r\n"
                            "RCPT to:<c@x.test>\r\nData\r\n";
  const struct {
    const char* name;
    Script script;
    std::vector<std::string> statuses;
    bool lost;
    std::string wireAfterGroup;  // "*": the message and its "." (not compared)
  } cases[] = {
      {"one accepted, one refused, one greylisted",
       Join(GreetedPipelining(),
            Group("250 reset\r\n250 ok\r\n250 ok\r\n550 5.1.1 no such user\r\n451 4.7.1 greylisted\r\n354 go\r\n"),
            Body(), Send("250 2.0.0 queued\r\n"), ExpectLine()),
       {"a@x.test delivered 250 2.0.0", "b@x.test refused 550 5.1.1", "c@x.test deferred 451 4.7.1"}, false, "*"},
      {"the sender refused for good: the rest read, nothing more sent",
       Join(GreetedPipelining(),
            Group("250 reset\r\n553 5.7.1 sender rejected\r\n503 5.5.1 need MAIL\r\n503 5.5.1 need MAIL\r\n"
                  "503 5.5.1 need MAIL\r\n503 5.5.1 need MAIL\r\n"),
            ExpectLine()),
       {"a@x.test refused 553 5.7.1", "b@x.test refused 553 5.7.1", "c@x.test refused 553 5.7.1"}, false,
       "Quit\r\n"},
      {"the sender refused for now",
       Join(GreetedPipelining(),
            Group("250 reset\r\n451 4.3.0 try later\r\n503 no\r\n503 no\r\n503 no\r\n503 no\r\n"), ExpectLine()),
       {"a@x.test deferred 451 4.3.0", "b@x.test deferred 451 4.3.0", "c@x.test deferred 451 4.3.0"}, false,
       "Quit\r\n"},
      {"no recipient accepted: Data refused",
       Join(GreetedPipelining(),
            Group("250 reset\r\n250 ok\r\n550 no\r\n550 no\r\n450 busy\r\n554 5.5.1 no valid recipients\r\n"),
            ExpectLine()),
       {"a@x.test refused 550 ", "b@x.test refused 550 ", "c@x.test deferred 450 "}, false, "Quit\r\n"},
      {"no recipient accepted, Data accepted all the same: a lone dot",
       Join(GreetedPipelining(), Group("250 reset\r\n250 ok\r\n550 no\r\n550 no\r\n450 busy\r\n354 go\r\n"),
            Answer("554 5.5.1 no valid recipients\r\n"), ExpectLine()),
       {"a@x.test refused 550 ", "b@x.test refused 550 ", "c@x.test deferred 450 "}, false, ".\r\nQuit\r\n"},
      {"Data refused for now",
       Join(GreetedPipelining(),
            Group("250 reset\r\n250 ok\r\n250 ok\r\n550 no\r\n250 ok\r\n452 4.3.1 full\r\n"), ExpectLine()),
       {"a@x.test deferred 452 4.3.1", "b@x.test refused 550 ", "c@x.test deferred 452 4.3.1"}, false, "Quit\r\n"},
      {"421 at a RCPT: everything not settled waits",
       Join(GreetedPipelining(), Group("250 reset\r\n250 ok\r\n250 ok\r\n421 4.7.0 too many messages\r\n"),
            Close()),
       {"a@x.test deferred 421 4.7.0", "b@x.test deferred 421 4.7.0", "c@x.test deferred 421 4.7.0"}, true, ""},
      {"lost inside the group: deferred",
       Join(GreetedPipelining(), Group("250 reset\r\n250 ok\r\n250 ok\r\n"), Close()),
       {"a@x.test deferred 0 ", "b@x.test deferred 0 ", "c@x.test deferred 0 "}, true, ""},
      {"the final dot refused",
       Join(GreetedPipelining(), Group("250 reset\r\n250 ok\r\n250 ok\r\n250 ok\r\n250 ok\r\n354 go\r\n"), Body(),
            Send("554 5.6.0 spam\r\n"), ExpectLine()),
       {"a@x.test refused 554 5.6.0", "b@x.test refused 554 5.6.0", "c@x.test refused 554 5.6.0"}, false, "*"},
      {"closed after the final dot: uncertain",
       Join(GreetedPipelining(), Group("250 reset\r\n250 ok\r\n250 ok\r\n250 ok\r\n250 ok\r\n354 go\r\n"), Body(),
            Close()),
       {"a@x.test uncertain 0 ", "b@x.test uncertain 0 ", "c@x.test uncertain 0 "}, true, "*"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server(c.script);
    const TTransactionOutcome outcome = Run(server, {"a@x.test", "b@x.test", "c@x.test"});
    EXPECT_EQ(Statuses(outcome), c.statuses);
    EXPECT_EQ(outcome.connectionLost, c.lost);
    const std::string wire = server.Received();
    const std::size_t groupAt = wire.find(group);
    ASSERT_NE(groupAt, std::string::npos);
    if (c.wireAfterGroup != "*") {
      EXPECT_EQ(wire.substr(groupAt + group.size()), c.wireAfterGroup);
    }
  }
}

// The server answers nothing after the greeting and records all that arrives until the client gives
// up: a client that waits for each reply has sent Rset alone, a pipelining one the whole group.
TEST_F(Transaction, OnlyAServerThatOffersPipeliningGetsTheGroupBeforeAnyReply) {
  const Script closing = {StaySilent()};
  const std::string greeting = "ehlo " + LocalHostName() + "\r\n";
  ScriptedServer lockStep(Join(Greeted(), closing));
  Run(lockStep, {"a@x.test", "b@x.test"});
  EXPECT_EQ(lockStep.Received(), greeting + "Rset\r\n");
  ScriptedServer pipelining(Join(GreetedPipelining(), closing));
  Run(pipelining, {"a@x.test", "b@x.test"});
  EXPECT_EQ(pipelining.Received(),
            greeting + "Rset\r\nMail from:<corvane@localhost>\r\nRCPT to:<a@x.test>\r\nRCPT to:<b@x.test>\r\nData\r\n");
}

// A server that hangs up in the middle of a mail larger than the socket buffers: the end of the data
// never left, so the mail is deferred, not uncertain.
TEST_F(Transaction, ALossDuringTheDataDefersTheMail) {
  WriteFile(folder_ / "big.jpg", ImageBytes(10 << 20, 5));
  input_.pageLines = {R"(<p><img src="big.jpg" alt=""></p>)"};
  input_.pageFolder = folder_.string();
  const TWorkingFolder inPageFolder(folder_.string());
  message_ = BuildMessage(input_, BuildImageExtensions());
  ScriptedServer server(Join(Greeted(), Envelope(), Answer("250 ok\r\n"), Answer("550 no\r\n"), Answer("354 go\r\n"),
                             ReadUntil("\r\n\r\n"), Close()));  // the header read, then hung up
  const TTransactionOutcome outcome = Run(server, {"a@x.test", "b@x.test"});
  EXPECT_EQ(Statuses(outcome), (std::vector<std::string>{"a@x.test deferred 0 ", "b@x.test refused 550 "}));
  EXPECT_TRUE(outcome.connectionLost);
  EXPECT_EQ(beforeEnd_, std::vector<std::string>{"not called"});
}

TEST_F(Transaction, TheSendingHookHearsTheAcceptedRecipientsBeforeTheFinalDot) {
  ScriptedServer server(Join(Greeted(), Envelope(), Answer("250 ok\r\n"), Answer("550 no\r\n"), Answer("354 go\r\n"),
                              Body(), Send("250 queued\r\n"), ExpectLine()));
  Run(server, {"a@x.test", "b@x.test"});
  EXPECT_EQ(beforeEnd_, (std::vector<std::string>{"a@x.test"}));
}

// The server answers a final "." only once the next mail's group is in: a client that waited for
// the reply before writing that group would wait for ever. The first mail's reply settles it alone,
// whatever it says, and the second mail reads its group's replies without writing the group again.
TEST_F(Transaction, TheNextMailsGroupGoesOutBehindTheFinalDot) {
  for (const auto& [dotReply, firstStatus] : {std::pair{"250 queued\r\n", "a@x.test delivered 250 "},
                                              std::pair{"554 5.7.1 rejected\r\n", "a@x.test refused 554 5.7.1"}}) {
    ScriptedServer server(Join(GreetedPipelining(), Group("250 reset\r\n250 ok\r\n250 ok\r\n354 go\r\n"), Body(),
                               Group(std::string(dotReply) + "250 reset\r\n250 ok\r\n250 ok\r\n354 go\r\n"), Body(),
                               Send("250 queued\r\n"), ExpectLine()));
    smtp_.Port = server.Port();
    smtp_.OpenConnection();
    TTransactionEngine engine(smtp_, TRefusalPolicy::PerRecipient);
    const std::string from = message_->From().Address;
    const auto next = [&] { return std::optional<TMailEnvelope>({from, {"b@x.test"}}); };
    const TTransactionOutcome one = engine.Send(*message_, {from, {"a@x.test"}}, {}, next);
    EXPECT_TRUE(engine.GroupWritten());
    const TTransactionOutcome two = engine.Send(*message_, {from, {"b@x.test"}});
    EXPECT_FALSE(engine.GroupWritten());
    smtp_.CloseConnection();
    server.Finish();
    EXPECT_EQ(Statuses(one), std::vector<std::string>{firstStatus});
    EXPECT_EQ(Statuses(two), std::vector<std::string>{"b@x.test delivered 250 "});
    const std::string wire = server.Received();
    EXPECT_NE(wire.find("\r\n.\r\nRset\r\nMail from:<corvane@localhost>\r\nRCPT to:<b@x.test>\r\nData\r\n"),
              std::string::npos);
    EXPECT_EQ(Occurrences(wire, "RCPT to:<b@x.test>"), 1u);
  }
}

// A connection that wrote the next mail's group and is then closed before that mail (a stop) leaves
// without a Quit, which the server, waiting for the mail's text after its 354, would take as text.
TEST_F(Transaction, AConnectionClosedWithAGroupWrittenAheadLeavesWithoutQuit) {
  ScriptedServer server(Join(GreetedPipelining(), Group("250 reset\r\n250 ok\r\n250 ok\r\n354 go\r\n"), Body(),
                             Group("250 queued\r\n250 reset\r\n250 ok\r\n250 ok\r\n354 go\r\n"), StaySilent()));
  smtp_.Port = server.Port();
  TSmtpCampaignConnection connection(smtp_, {TRelay("127.0.0.1")});
  connection.Open({});
  const TTransactionOutcome outcome = connection.Send(*message_, {"", {"a@x.test"}}, {}, [] {
    return std::optional<TMailEnvelope>({"", {"b@x.test"}});
  });
  EXPECT_EQ(Statuses(outcome), std::vector<std::string>{"a@x.test delivered 250 "});
  connection.Close();
  EXPECT_FALSE(smtp_.Binding().HandleAllocated());
  server.Finish();
  EXPECT_TRUE(server.Received().ends_with("RCPT to:<b@x.test>\r\nData\r\n")) << server.Received();
}

// Accepted throughout, the transaction in steps writes what SendMail writes, byte for byte.
TEST_F(Transaction, AnAcceptedMailGoesOutAsSendMailWritesIt) {
  const Script script = Join(Greeted(), Envelope(), Answer("250 ok\r\n"), Answer("250 ok\r\n"), Answer("354 go\r\n"),
                              Body(), Send("250 queued\r\n"), ExpectLine());
  message_->Recipients().SetAddressesText("a@x.test, b@x.test");
  message_->Date = 45000.5;  // a fixed date: the two writes may straddle a second
  smtp_.MailAgent = "Corvane test";
  ScriptedServer stepped(script);
  Run(stepped, {"a@x.test", "b@x.test"});
  ScriptedServer whole(script);
  smtp_.Port = whole.Port();
  smtp_.OpenConnection();
  smtp_.SendMail(*message_);
  smtp_.CloseConnection();
  whole.Finish();
  EXPECT_EQ(stepped.Received(), whole.Received());
  EXPECT_NE(stepped.Received().find("X-Mailer: Corvane test"), std::string::npos);
  ScriptedServer pipelined(Join(GreetedPipelining(),
                                Group("250 reset\r\n250 2.1.0 ok\r\n250 ok\r\n250 ok\r\n354 go\r\n"), Body(),
                                Send("250 queued\r\n"), ExpectLine()));
  Run(pipelined, {"a@x.test", "b@x.test"});
  EXPECT_EQ(pipelined.Received(), whole.Received());
}

// The plain run's policy and the campaigns' over the same replies: where the two agree (every
// step accepted, the sender refused, a 421) they put the same bytes on the wire; where they do not,
// the plain run stops at the first refused RCPT as SendMail does and keeps that reply to raise,
// while a campaign asks for the other recipients and sends them the mail.
TEST_F(Transaction, ThePlainAndTheCampaignPolicyWriteTheSameBytesWhereTheyAgree) {
  const std::string group = "Rset\r\nMail from:<corvane@localhost>\r\nRCPT to:<a@x.test>\r\nRCPT to:<b@x.test>\r\nData\r\n";
  const struct {
    const char* name;
    Script script;
    bool agree;
    std::string plainRefusal;  // the reply the plain run raises
  } cases[] = {
      {"accepted throughout", Join(Greeted(), Envelope(), Answer("250 ok\r\n"), Answer("250 ok\r\n"),
                                   Answer("354 go\r\n"), Body(), Send("250 queued\r\n"), ExpectLine()), true, ""},
      {"accepted throughout, pipelined", Join(GreetedPipelining(), Group("250 reset\r\n250 ok\r\n250 ok\r\n250 ok\r\n354 go\r\n"),
                                              Body(), Send("250 queued\r\n"), ExpectLine()), true, ""},
      {"the sender refused", Join(Greeted(), Envelope("550 5.7.1 no relaying\r\n"), ExpectLine()), true,
       "550 5.7.1 no relaying"},
      {"the sender refused, pipelined: the rest of the group read, no Data sent",
       Join(GreetedPipelining(), Group("250 reset\r\n550 5.7.1 no\r\n503 5.5.1 sender first\r\n503 5.5.1 sender first\r\n"
                                       "503 5.5.1 no recipients\r\n"), ExpectLine()), true, "550 5.7.1 no"},
      {"421 at a RCPT: the connection dropped without Quit",
       Join(Greeted(), Envelope(), Answer("421 4.7.0 too many messages\r\n")), true, "421 4.7.0 too many messages"},
      {"the first RCPT refused: the plain run stops there",
       Join(Greeted(), Envelope(), Answer("550 5.1.1 no such user\r\n"), Answer("250 ok\r\n"), Answer("354 go\r\n"),
            Body(), Send("250 queued\r\n"), ExpectLine()), false, "550 5.1.1 no such user"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer plainServer(c.script);
    const TTransactionOutcome plain = Run(plainServer, {"a@x.test", "b@x.test"}, TRefusalPolicy::EndAtRefusal);
    ScriptedServer campaignServer(c.script);
    Run(campaignServer, {"a@x.test", "b@x.test"}, TRefusalPolicy::PerRecipient);
    EXPECT_EQ(plainServer.Received() == campaignServer.Received(), c.agree)
        << plainServer.Received() << "\n---\n" << campaignServer.Received();
    EXPECT_EQ(plain.refusal ? plain.refusal->lastLine : "", c.plainRefusal);
  }
}

}  // namespace
