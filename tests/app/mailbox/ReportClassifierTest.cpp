#include "app/mailbox/ReportClassifier.h"

#include <gtest/gtest.h>

#include "MailboxTestStore.h"
#include "app/mailbox/BounceReader.h"
#include "app/mailbox/IncomingMail.h"
#include "app/mailbox/StatusCode.h"

namespace {

struct ReportCase {
  const char* fixture;
  TReportClass kind;
  bool ours;
  const char* address;  // the decision's address; "" for none
  const char* status;
};

void PrintTo(const ReportCase& c, std::ostream* out) { *out << c.fixture; }

class ReportClassifierTest : public ::testing::TestWithParam<ReportCase> {};

TEST_P(ReportClassifierTest, DecidesEachFormOfReport) {
  const ReportCase& c = GetParam();
  MailboxTestStore test;
  TReportClassifier classifier(test.Store());
  const std::string bytes = test.Fixture(c.fixture);
  const TIncomingMail mail = ReadIncomingMail(bytes);
  const std::vector<TReportDecision> decisions = classifier.Classify(mail, ReportId(mail, bytes));
  ASSERT_EQ(decisions.size(), 1u);
  const TReportDecision& decision = decisions.front();
  EXPECT_EQ(ReportClassName(decision.kind), ReportClassName(c.kind)) << decision.reason;
  EXPECT_EQ(decision.ours, c.ours) << decision.reason;
  EXPECT_EQ(decision.address, c.address);
  EXPECT_EQ(decision.status, c.status);
  EXPECT_EQ(decision.messageId, "<" + mail.messageId + ">");
  if (c.ours && c.kind != TReportClass::Unsubscribe) {
    EXPECT_EQ(decision.line, 1);
  }
}

using enum TReportClass;

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ReportClassifierTest,
    ::testing::Values(ReportCase{"dsn-hard.eml", Hard, true, "reader@example.com", "5.1.1"},
                      ReportCase{"dsn-soft.eml", Soft, true, "reader@example.com", "4.2.2"},
                      ReportCase{"dsn-delayed.eml", Soft, true, "reader@example.com", "4.4.7"},
                      ReportCase{"dsn-by-message-id.eml", Hard, true, "reader@example.com", "5.1.1"},
                      ReportCase{"dsn-forged-tag.eml", NotOurs, false, "", ""},
                      ReportCase{"dsn-never-mailed.eml", NotOurs, false, "", ""},
                      ReportCase{"arf-abuse.eml", Complaint, true, "reader@example.com", ""},
                      ReportCase{"auto-reply.eml", AutoReply, true, "", ""},
                      ReportCase{"vacation-header.eml", AutoReply, false, "", ""},
                      ReportCase{"plain-with-code.eml", Hard, true, "reader@example.com", "5.1.1"},
                      ReportCase{"plain-without-code.eml", Soft, true, "reader@example.com", ""},
                      ReportCase{"unsubscribe.eml", Unsubscribe, true, "reader@example.com", ""},
                      ReportCase{"unsubscribe-bad-token.eml", NotOurs, false, "", ""}),
    [](const auto& info) {
      std::string name = info.param.fixture;
      name = name.substr(0, name.find('.'));
      for (char& c : name)
        if (c == '-') c = '_';
      return name;
    });

// The recipient a report names against the traced mail's: another address changes nothing; the
// same one in another case (a receiving system writes its directory's spelling) is the address sent.
TEST(ReportClassifier, AReportCountsOnlyForARecipientOfTheTracedMail) {
  const struct {
    const char* named;
    TReportClass kind;
    const char* address;
  } cases[] = {{"victim@example.com", TReportClass::NotOurs, ""},
               {"Reader@Example.COM", TReportClass::Hard, "reader@example.com"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named);
    MailboxTestStore test;
    TReportClassifier classifier(test.Store());
    std::string bytes = test.Fixture("dsn-hard.eml");
    for (const std::string field : {"rfc822;", "rfc822; "}) {
      const std::size_t at = bytes.find(field + "reader@example.com");
      bytes.replace(at + field.size(), std::string_view("reader@example.com").size(), c.named);
    }
    const TIncomingMail mail = ReadIncomingMail(bytes);
    const auto decisions = classifier.Classify(mail, "r");
    ASSERT_EQ(decisions.size(), 1u);
    EXPECT_EQ(ReportClassName(decisions[0].kind), ReportClassName(c.kind)) << decisions[0].reason;
    EXPECT_EQ(decisions[0].ours, c.kind != TReportClass::NotOurs);
    EXPECT_EQ(decisions[0].address, c.address);
  }
}

TEST(StatusCode, FindsTheCodeAndNeverAWord) {
  struct {
    const char* text;
    const char* code;  // "" for none
  } cases[] = {{"Remote host said: 550 5.1.1 <a@b>... User unknown", "5.1.1"},
               {"421-try later", "421"},
               {"mailbox full, user unknown, quota exceeded", ""},
               {"version 5.1.12a and port 4500 ", ""},
               {"(#4.4.1) timed out", "4.4.1"},
               {"2.0.0 Ok", ""}};
  for (const auto& c : cases) {
    const auto found = FindStatusCode(c.text);
    EXPECT_EQ(found ? found->code : "", c.code) << c.text;
  }
}

}  // namespace
