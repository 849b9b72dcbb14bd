// The send run's checks of the envelope: a sender that is no address refuses the run before
// anything is built; a list line that yields one stops the run at that line, as a server's refusal
// would, and the result carries that line for the shells.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/app/SendFixture.h"
#include "app/cli/FailedLineNote.h"
#include "app/page/InlineImages.h"
#include "app/delivery/SendRun.h"
#include "smtp/IdSMTP.h"
#include "support/LocaleGuard.h"

using namespace sendtest;

namespace {

class EnvelopeCheck : public SendRunFixture {};

}  // namespace

// Each sender must be refused in full before the run gets as far as the page or the server. "Shop
// <>" shows that the address is taken out of the angle brackets first, so the message quotes an
// empty string and not the whole text. The sender of 5000 letters shows that a quoted address is
// cut to 80 characters and "...".
TEST_F(EnvelopeCheck, ASenderThatIsNoAddressRefusesTheRunBeforeAnythingIsBuilt) {
  StartServer();
  const struct {
    std::string sender, error;
  } cases[] = {
      {"", "The sender (from) '' is not a mail address: it is empty"},
      {"a@x> SIZE=1 RET=FULL", "The sender (from) 'a@x> SIZE=1 RET=FULL' is not a mail address: it holds '<' or '>'"},
      {"Shop <>", "The sender (from) '' is not a mail address: it is empty"},
      {"hello", "The sender (from) 'hello' is not a mail address: it has no '@' before a domain"},
      {std::string(5000, 's') + "@x.test",
       "The sender (from) '" + std::string(80, 's') +
           "...' is not a mail address: its local part is longer than 64 octets"},
  };
  for (const auto& c : cases) {
    // The report is the fixture's and gathers events across runs; without this the exact
    // comparison below would also see the earlier cases' events.
    report_.events.clear();
    input_.sender = c.sender;
    input_.addressLines = {"a@x.test"};
    input_.pageLines = {R"(<img src="a.jpg" alt="">)"};
    input_.pageFolder = (folder_ / "no such folder").string();  // entering it would fail: it is never reached
    input_.host = "127.0.0.1";
    input_.portText = std::to_string(server_->Port());
    const auto result = RunSend(smtp_, extensions_, input_, report_);
    EXPECT_EQ(result.outcome, SendRunOutcome::BadInput) << c.error;
    // Comparing the whole list proves that nothing follows the error: no progress count and no
    // second message.
    EXPECT_EQ(report_.events, (Events{"count:", "error:" + c.error}));
  }
  EXPECT_TRUE(server_->Mails().empty());
}

TEST_F(EnvelopeCheck, AListLineThatIsNoAddressStopsTheRunThere) {
  StartServer();
  const std::string longAddress = std::string(5000, 'a') + "@x.test";
  const struct {
    std::string line, failure;
  } cases[] = {
      {"hello", "Address line 2: 'hello' is not a mail address: it has no '@' before a domain"},
      {"<>", "Address line 2: '' is not a mail address: it is empty"},
      {"Doe, John <john@x.test>", "Address line 2: 'Doe' is not a mail address: it has no '@' before a domain"},
      {"a; b", "Address line 2: 'a; b' is not a mail address: it holds a blank outside a quoted local part"},
      {"v@x> NOTIFY=SUCCESS ORCPT=rfc822;spy@evil.test",
       "Address line 2: 'v@x> NOTIFY=SUCCESS ORCPT=rfc822;spy@evil.test' is not a mail address: it holds '<' or '>'"},
      {"b@x.test, " + longAddress,
       "Address line 2: '" + std::string(80, 'a') +
           "...' is not a mail address: its local part is longer than 64 octets"},
  };
  std::size_t stored = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    report_.events.clear();
    const auto result = Run({"a@x.test", c.line, "c@x.test"});
    EXPECT_EQ(result.outcome, SendRunOutcome::SendFailed);
    EXPECT_EQ(result.sent, 1u);
    EXPECT_EQ(result.failedLine, 1u);
    EXPECT_EQ(result.failedLineText, c.line);
    EXPECT_EQ(report_.events, (Events{"count:", "count:1", "failure:Failed: " + c.failure}));
    EXPECT_EQ(server_->Mails().size(), ++stored);  // only the first line's mail, each time
  }
}

// A server's refusal carries its line too; blank lines count as lines.
TEST_F(EnvelopeCheck, TheResultNamesTheLineOfARefusedMail) {
  StartServer({"b@x.test"});
  const auto result = Run({"a@x.test", "", "  b@x.test ", "c@x.test"});
  EXPECT_EQ(result.outcome, SendRunOutcome::SendFailed);
  EXPECT_EQ(result.failedLine, 2u);
  EXPECT_EQ(result.failedLineText, "  b@x.test ");
  EXPECT_EQ(FailedLineNote(result, "my-list.txt"), "at line 3 of my-list.txt: b@x.test; 1 mail was sent before it");
}

// Results are filled in by hand, so the wording is tested without a server. The cases cover none,
// one and several mails sent before, and a text of 300 characters, which is cut to 200 and "...".
TEST(FailedLineNote, NamesTheLineItsTextAndTheMailsBefore) {
  const struct {
    std::size_t line, sent;
    std::string text, note;
  } cases[] = {
      {6, 6, "judy@example.com", "at line 7 of my-list.txt: judy@example.com; 6 mails were sent before it"},
      {0, 0, "a@x.test, b@x.test", "at line 1 of my-list.txt: a@x.test, b@x.test; no mail was sent before it"},
      {9, 1, std::string(300, 'x'),
       "at line 10 of my-list.txt: " + std::string(200, 'x') + "...; 1 mail was sent before it"},
  };
  for (const auto& c : cases) {
    SendRunResult result;
    result.outcome = SendRunOutcome::SendFailed;
    result.failedLine = c.line;
    result.failedLineText = c.text;
    result.sent = c.sent;
    EXPECT_EQ(FailedLineNote(result, "my-list.txt"), c.note);
  }
}
