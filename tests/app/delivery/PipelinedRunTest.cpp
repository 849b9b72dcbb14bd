// The plain send run against a server that offers PIPELINING: each mail's commands go as one group
// and the next mail's group right behind the final ".", on the very bytes the lock-step dialogue
// writes; a refusal anywhere ends the run with the same result and message as in lock-step, and no
// mail comes of a refused transaction.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/app/SendFixture.h"
#include "app/delivery/SendRun.h"
#include "support/ScriptedServer.h"

using namespace sendtest;
using namespace scripted;

namespace {

using Script = std::vector<Step>;

Script Greeted(bool pipelining) {
  return {Send("220 fault.test ESMTP\r\n"), ExpectLine(),
          Send(pipelining ? "250-fault.test\r\n250 PIPELINING\r\n" : "250-fault.test\r\n250 HELP\r\n")};
}

// A transaction's replies (Rset, Mail from, each RCPT, Data, then the final "."'s when it gets that
// far) as the server answers them. Lock-step: a reply per command line, up to the first refusal.
// Pipelined: the group is read whole before its replies go; the "."'s reply waits for the next
// mail's group when `groupBehindDot`.
struct Transaction {
  std::vector<std::string> envelopeReplies;
  std::string dotReply;  // empty: the data never comes
  bool groupBehindDot = false;
};

Script LockStep(const Transaction& t) {
  Script script;
  for (const std::string& reply : t.envelopeReplies) {
    script.insert(script.end(), {ExpectLine(), Send(reply + "\r\n")});
    if (reply[0] != '2' && reply[0] != '3') return script;
  }
  if (!t.dotReply.empty()) script.insert(script.end(), {ReadUntil("\r\n.\r\n"), Send(t.dotReply + "\r\n")});
  return script;
}

Script Pipelined(const Transaction& t, bool groupWritten) {
  Script script;
  if (!groupWritten) script.push_back(ReadUntil("Data\r\n"));
  std::string replies;
  for (const std::string& reply : t.envelopeReplies) replies += reply + "\r\n";
  script.push_back(Send(replies));
  if (t.dotReply.empty()) return script;
  script.push_back(ReadUntil("\r\n.\r\n"));
  if (t.groupBehindDot) script.push_back(ReadUntil("Data\r\n"));
  script.push_back(Send(t.dotReply + "\r\n"));
  return script;
}

Script Dialogue(bool pipelining, const std::vector<Transaction>& transactions) {
  Script script = Greeted(pipelining);
  bool groupWritten = false;
  for (const Transaction& t : transactions) {
    const Script more = pipelining ? Pipelined(t, groupWritten) : LockStep(t);
    script.insert(script.end(), more.begin(), more.end());
    groupWritten = t.groupBehindDot;
  }
  script.push_back(StaySilent());  // reads a Quit, if one comes, until the client closes
  return script;
}

const std::vector<std::string> kAccepted = {"250 reset", "250 sender ok", "250 rcpt ok", "354 go ahead"};

std::string WithoutDate(const std::string& wire) {
  return std::regex_replace(wire, std::regex("Date: [^\r]*\r\n"), "Date: -\r\n");
}

class PipelinedRun : public SendRunFixture {
protected:
  void SetUp() override {
    SendRunFixture::SetUp();
    smtp_.ReadTimeout = 5000;
  }
  // The run against a scripted server; the bytes it received.
  SendRunResult Run(const Script& script, const std::vector<std::string>& lines, std::string& received) {
    ScriptedServer server(script);
    input_.portText = std::to_string(server.Port());
    const SendRunResult result = SendRunFixture::Run(lines);
    server.Finish();
    received = server.Received();
    return result;
  }
};

// Three lines (one blank): each mail's Rset, Mail from, RCPTs and Data go as one group, the second
// mail's group behind the first mail's "." (the script answers nothing before it has the whole
// group), and the client sends exactly the bytes of the lock-step dialogue.
TEST_F(PipelinedRun, EachMailIsOneGroupAndTheNextGoesBehindTheFinalDot) {
  const std::vector<std::string> lines = {"a@x.test", "", "b@x.test, c@x.test"};
  const std::vector<std::string> twoRecipients = {"250 reset", "250 sender ok", "250 b ok", "250 c ok", "354 go"};
  std::string pipelinedWire, lockStepWire;
  const SendRunResult pipelined =
      Run(Dialogue(true, {{kAccepted, "250 queued", true}, {twoRecipients, "250 queued"}}), lines, pipelinedWire);
  const SendRunResult lockStep =
      Run(Dialogue(false, {{kAccepted, "250 queued"}, {twoRecipients, "250 queued"}}), lines, lockStepWire);

  EXPECT_EQ(pipelined.outcome, SendRunOutcome::AllSent);
  EXPECT_EQ(pipelined.sent, 2u);
  EXPECT_EQ(lockStep.sent, 2u);
  EXPECT_EQ(WithoutDate(pipelinedWire), WithoutDate(lockStepWire));
  EXPECT_NE(pipelinedWire.find("\r\n.\r\nRset\r\nMail from:<"), std::string::npos);
  EXPECT_TRUE(pipelinedWire.ends_with("\r\n.\r\nQuit\r\n")) << pipelinedWire.substr(pipelinedWire.size() - 40);
}

// A refusal ends the run as it does in lock-step: the same result, count and message. Where the
// server had already accepted Data for the refused transaction, the client leaves without a "."
// (which would deliver the mail to the recipients it accepted) and without a Quit (which would be
// read as the mail's text).
TEST_F(PipelinedRun, ARefusalEndsTheRunAsInLockStepAndNoMailComesOfIt) {
  const struct {
    const char* name;
    std::vector<std::string> lines;
    std::vector<Transaction> transactions;  // the pipelined dialogue's; lock-step takes the same replies
    bool quitAfter;                         // the pipelined client can still say Quit
  } cases[] = {
      {"a refused RCPT beside an accepted one, Data accepted",
       {"a@x.test, b@x.test"},
       {{{"250 reset", "250 sender ok", "250 a ok", "550 5.1.1 b: no such user", "354 go"}, ""}},
       false},
      {"a sender refused for now",
       {"a@x.test"},
       {{{"250 reset", "451 4.3.0 try again later", "503 5.5.1 no sender", "503 5.5.1 no recipients"}, ""}},
       true},
      {"Data refused",
       {"a@x.test"},
       {{{"250 reset", "250 sender ok", "250 rcpt ok", "554 5.3.4 not now"}, ""}},
       true},
      {"421 to the sender: the server's own words, and no Quit to a server that is leaving",
       {"a@x.test"},
       {{{"250 reset", "421 4.7.0 too many messages from you"}, ""}},
       false},
      {"the first mail refused at its final dot, the second mail's group already out",
       {"a@x.test", "b@x.test"},
       {{kAccepted, "554 5.7.1 rejected as spam", true}},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Transaction> lockStepTransactions = c.transactions;
    for (Transaction& t : lockStepTransactions) t.groupBehindDot = false;
    std::string pipelinedWire, lockStepWire;
    report_.events.clear();
    const SendRunResult pipelined = Run(Dialogue(true, c.transactions), c.lines, pipelinedWire);
    const Events pipelinedEvents = report_.events;
    report_.events.clear();
    const SendRunResult lockStep = Run(Dialogue(false, lockStepTransactions), c.lines, lockStepWire);

    EXPECT_EQ(pipelined.outcome, SendRunOutcome::SendFailed);
    EXPECT_EQ(pipelined.outcome, lockStep.outcome);
    EXPECT_EQ(pipelined.sent, lockStep.sent);
    EXPECT_EQ(pipelined.failedLine, lockStep.failedLine);
    EXPECT_EQ(pipelinedEvents, report_.events);
    ASSERT_FALSE(pipelinedEvents.empty());
    EXPECT_EQ(pipelinedEvents.back().rfind("failure:Failed: ", 0), 0u) << pipelinedEvents.back();
    EXPECT_EQ(Occurrences(pipelinedWire, "\r\n.\r\n"), Occurrences(lockStepWire, "\r\n.\r\n"));
    EXPECT_EQ(pipelinedWire.ends_with("Quit\r\n"), c.quitAfter) << pipelinedWire;
  }
}

}  // namespace
