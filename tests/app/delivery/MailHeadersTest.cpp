#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/app/MailFeatureFixture.h"

using namespace sendtest;

namespace {

class MailHeadersTest : public MailFeatureFixture {};

const std::vector<std::string> kPage = {"<html><body><p>hi</p></body></html>"};

std::vector<std::string> HeaderValues(const std::string& header, const std::string& name) {
  std::vector<std::string> values;
  const std::regex line("(^|\r\n)" + name + ": ([^\r\n]*)", std::regex::icase);
  for (auto it = std::sregex_iterator(header.begin(), header.end(), line); it != std::sregex_iterator(); ++it)
    values.push_back((*it)[2]);
  return values;
}

// One Message-ID per mail, at the sender's domain, none shared between mails of one run or of two
// runs (a resumed run is a new run); the same message object is sent every time.
TEST_F(MailHeadersTest, EveryMailGetsItsOwnMessageId) {
  StartServer();
  input_.sender = "Shop <news@Shop.X.test>";
  input_.mail.messageId = true;
  for (int run = 0; run < 2; ++run) ASSERT_EQ(Run({"a@x.test", "b@x.test", "c@x.test"}, kPage).outcome, SendRunOutcome::AllSent);
  std::set<std::string> ids;
  for (const auto& mail : server_->Mails()) {
    const auto values = HeaderValues(HeaderBlock(mail), "Message-ID");
    ASSERT_EQ(values.size(), 1u);
    EXPECT_TRUE(std::regex_match(values[0], std::regex("<[0-9a-f]{32}@shop\\.x\\.test>"))) << values[0];
    ids.insert(values[0]);
  }
  EXPECT_EQ(ids.size(), 6u);
}

TEST_F(MailHeadersTest, MessageIdsNeedASenderDomain) {
  StartServer();
  input_.sender = "news";
  input_.mail.messageId = true;
  EXPECT_EQ(Run({"a@x.test"}, kPage).outcome, SendRunOutcome::BadInput);
  // The sender's own check comes first: a sender without a domain is no mail address at all.
  EXPECT_EQ(report_.events,
            (Events{"count:", "error:The sender (from) 'news' is not a mail address: it has no '@' before a domain"}));
  EXPECT_TRUE(server_->Mails().empty());
}

// An https URL gets the one-click header of RFC 8058 as well, a mailto URL does not; the
// recipient's address goes into the URL percent-encoded where it must be.
TEST_F(MailHeadersTest, ListUnsubscribeCarriesTheRecipientsUrl) {
  StartServer();
  const struct {
    std::string url;
    std::string value;
    bool oneClick;
  } cases[] = {
      {"https://x.test/u?e={{email}}&l=news", "<https://x.test/u?e=ann%2Bnews@x.test&l=news>", true},
      {"HTTPS://x.test/u/{{ Email }}", "<HTTPS://x.test/u/ann%2Bnews@x.test>", true},
      {"mailto:leave@x.test?subject=leave%20{{email}}", "<mailto:leave@x.test?subject=leave%20ann%2Bnews@x.test>", false},
  };
  for (const auto& c : cases) {
    input_.mail.listUnsubscribe = c.url;
    const std::size_t before = server_->Mails().size();
    ASSERT_EQ(Run({"Ann <ann+news@x.test>, b@x.test"}, kPage).outcome, SendRunOutcome::AllSent)
        << ::testing::PrintToString(report_.events);
    const std::string header = HeaderBlock(server_->Mails().at(before));
    EXPECT_EQ(HeaderValues(header, "List-Unsubscribe"), std::vector<std::string>{c.value});
    EXPECT_EQ(HeaderValues(header, "List-Unsubscribe-Post"),
              c.oneClick ? std::vector<std::string>{"List-Unsubscribe=One-Click"} : std::vector<std::string>{});
  }
}

TEST_F(MailHeadersTest, UnsubscribeUrlsOfOtherKindsAreRefused) {
  StartServer();
  for (const std::string url : {"http://x.test/u", "ftp://x.test", "https://x.test/a b", "https://x.test/<u>",
                                "mailto:a@x.test,b@x.test", "x.test/u"}) {
    report_.events.clear();
    input_.mail.listUnsubscribe = url;
    EXPECT_EQ(Run({"a@x.test"}, kPage).outcome, SendRunOutcome::BadInput);
    EXPECT_EQ(report_.events, (Events{"count:", "error:The unsubscribe URL '" + url +
                                                    "' must begin with https: or mailto: and hold no blanks, commas "
                                                    "or angle brackets"}));
  }
  EXPECT_TRUE(server_->Mails().empty());
}

// A merged URL that would make the header line longer than servers take is refused before anything
// is sent, naming the list's line, rather than refused by the server for that recipient alone.
TEST_F(MailHeadersTest, AnUnsubscribeUrlTooLongForAHeaderLineIsRefusedBeforeSending) {
  StartServer();
  input_.mail.listFormat = ListFormat::Csv;
  input_.mail.listUnsubscribe = "https://x.test/u?t={{token}}";
  const std::string token(1200, 't');
  EXPECT_EQ(Run({"email,token", "a@x.test,short", "b@x.test," + token}, kPage).outcome, SendRunOutcome::BadInput);
  EXPECT_EQ(report_.events, (Events{"count:", "error:The unsubscribe URL of the list's line 3 is 1219 octets long: its "
                                              "header line would pass the 998 octets that servers take"}));
  EXPECT_TRUE(server_->Mails().empty());
}

}  // namespace
