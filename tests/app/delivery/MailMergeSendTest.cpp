#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/app/ImageFixtures.h"
#include "support/app/MailFeatureFixture.h"

using namespace sendtest;

namespace {

std::string Hex(std::string_view bytes) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string hex;
  for (const char c : bytes) {
    hex += kDigits[static_cast<unsigned char>(c) >> 4];
    hex += kDigits[static_cast<unsigned char>(c) & 0x0F];
  }
  return hex;
}

class MailMergeSendTest : public MailFeatureFixture {};

struct Recipient {
  std::string address;
  std::string name;         // in the list's bytes
  std::string nameUnicode;  // as Python's JSON writes the decoded subject
};

// Three recipients, names in Big5 (in a Big5 locale) and in UTF-8, each mail parsed by Python's
// email package: the subject, the page and the text carry that recipient's values and nobody
// else's; a row without an address is skipped; a value with markup is escaped in the page only.
TEST_F(MailMergeSendTest, EachRecipientGetsOwnValues) {
  const struct {
    const char* locale;
    const char* charset;
    std::vector<Recipient> recipients;
  } lists[] = {
      {"zh_TW.Big5", "big5",
       {{"a@x.test", "\xA4\xFD\xA4\x70\xA9\xFA", "\\u738b\\u5c0f\\u660e"},
        {"b@x.test", "\xB3\xAF\xAC\xFC\xC4\x52", "\\u9673\\u7f8e\\u9e97"},
        {"c@x.test", "Tom & <Jerry>", "Tom & <Jerry>"}}},
      {"en_US.UTF-8", "utf-8",
       {{"a@x.test", "\xE7\x8E\x8B\xE5\xB0\x8F\xE6\x98\x8E", "\\u738b\\u5c0f\\u660e"},
        {"b@x.test", "Jos\xC3\xA9", "Jos\\u00e9"},
        {"c@x.test", "Tom & <Jerry>", "Tom & <Jerry>"}}},
  };
  for (const auto& list : lists) {
    LocaleGuard locale{LocaleFromName(list.locale)};
    StartServer();
    std::vector<std::string> lines = {"Name,EMAIL,code"};
    for (std::size_t i = 0; i < list.recipients.size(); ++i) {
      lines.push_back("\"" + list.recipients[i].name + "\"," + list.recipients[i].address + ",C" + std::to_string(i));
      if (i == 0) lines.push_back("Nobody,,C9");  // no address: skipped
    }
    input_.subject = "Hi {{name}} ({{code}})";
    input_.mail.listFormat = ListFormat::Csv;
    input_.mail.textFromHtml = true;
    const auto result =
        Run(lines, {std::string("<html><head><meta charset=\"") + list.charset + "\"></head><body>",
                    "<p>Dear {{ name }}, your code is {{code}}.</p>", "<a href=\"https://x.test/?c={{code}}\">Shop</a>",
                    "</body></html>"});
    ASSERT_EQ(result.outcome, SendRunOutcome::AllSent) << ::testing::PrintToString(report_.events);
    EXPECT_EQ(result.sent, 3u);

    const auto mails = server_->Mails();
    ASSERT_EQ(mails.size(), 3u);
    for (std::size_t i = 0; i < mails.size(); ++i) {
      const Recipient& r = list.recipients[i];
      const std::string code = "C" + std::to_string(i);
      const std::string parsed = ParsedMail(mails[i]);
      EXPECT_NE(Envelope(mails[i]).find("\"rcpt_tos\": [\"" + r.address + "\"]"), std::string::npos);
      EXPECT_NE(parsed.find("\"subject\": \"Hi " + r.nameUnicode + " (" + code + ")\""), std::string::npos) << parsed;
      std::string pageName = r.name;
      if (i == 2) pageName = "Tom &amp; &lt;Jerry&gt;";
      EXPECT_NE(parsed.find(Hex("<p>Dear " + pageName + ", your code is " + code + ".</p>")), std::string::npos)
          << list.locale << " " << i;
      EXPECT_NE(parsed.find(Hex("Dear " + r.name + ", your code is " + code + ".\n\nShop (https://x.test/?c=" +
                                code + ")")),
                std::string::npos)
          << list.locale << " " << i << parsed;
      EXPECT_EQ(parsed.find("C9"), std::string::npos);
      EXPECT_NE(parsed.find("\"defects\": []"), std::string::npos) << parsed;
    }
    server_.reset();
  }
}

// Refused before anything is sent, naming what is wrong and where.
// The writer keeps the encoded images from the first mail of a run for the next ones: in both image
// layouts every mail's image parts are the bytes of the first mail's (written before anything was
// kept, as every mail was before), while the merged page before them is each recipient's own.
TEST_F(MailMergeSendTest, ImagesKeptFromTheFirstMailLeaveTheMergedPageEachRecipientsOwn) {
  WriteFile(folder_ / "logo.jpg", imagetest::Jpeg() + ImageBytes(30000, 7));
  WriteFile(folder_ / "img" / "hero.gif", imagetest::Gif() + ImageBytes(50000, 8));
  for (const InlineImageMode mode : {InlineImageMode::Classic, InlineImageMode::Html}) {
    SCOPED_TRACE(mode == InlineImageMode::Classic ? "classic" : "html");
    StartServer();
    input_.inlineImages = mode;
    input_.mail.listFormat = ListFormat::Csv;
    const auto result = Run({"name,email", "Ann,a@x.test", "Bob,b@x.test", "Cy,c@x.test"},
                            {"<html><body><p>Dear {{name}}</p>", R"(<img src="logo.jpg" alt="">)",
                             R"(<img src="img/hero.gif" alt="">)", "</body></html>"});
    ASSERT_EQ(result.outcome, SendRunOutcome::AllSent) << ::testing::PrintToString(report_.events);
    const auto mails = server_->Mails();
    ASSERT_EQ(mails.size(), 3u);
    std::vector<std::string> images;
    for (std::size_t i = 0; i < mails.size(); ++i) {
      const std::string bytes = CaptureServer::ReadFile(mails[i]);
      EXPECT_NE(bytes.find(std::string("Dear ") + "ABC"[i]), std::string::npos) << i;
      const std::size_t firstImage = bytes.find("Content-Type: image/");
      ASSERT_NE(firstImage, std::string::npos);
      images.push_back(bytes.substr(firstImage));
    }
    EXPECT_EQ(images[1], images[0]);
    EXPECT_EQ(images[2], images[0]);
    EXPECT_EQ(Occurrences(images[0], "Content-Type: image/"), 2u);
  }
}

TEST_F(MailMergeSendTest, UnknownFieldsAndMissingAddressColumnsAreRefused) {
  StartServer();
  const struct {
    std::vector<std::string> list;
    std::string subject;
    std::vector<std::string> page;
    std::string unsubscribe;
    std::string error;
  } cases[] = {
      {{"email,name", "a@x.test,Ann"}, "Hi", {"<html>", "<body>", "<p>{{nmae}}</p>", "</html>"}, "",
       "Unknown merge field {{nmae}} in the page, line 3"},
      {{"email,name", "a@x.test,Ann"}, "Hi {{first}}", {"<p>{{name}}</p>"}, "", "Unknown merge field {{first}} in the subject"},
      {{"email,name", "a@x.test,Ann"}, "Hi", {"<p>x</p>"}, "https://x.test/u?id={{id}}",
       "Unknown merge field {{id}} in the unsubscribe URL"},
      {{"mail,name", "a@x.test,Ann"}, "Hi", {"<p>x</p>"}, "", "The list has no address column 'email'; its columns are: mail, name"},
      {{"email,name", "a@x.test,\"Ann", "Lee\""}, "Hi {{name}}", {"<p>x</p>"}, "",
       "The list's line 2 has a CR, LF or NUL in the field 'name', which the subject uses"},
  };
  input_.mail.listFormat = ListFormat::Csv;
  for (const auto& c : cases) {
    report_.events.clear();
    input_.subject = c.subject;
    input_.mail.listUnsubscribe = c.unsubscribe;
    const auto result = Run(c.list, c.page);
    EXPECT_EQ(result.outcome, SendRunOutcome::BadInput);
    EXPECT_EQ(report_.events, (Events{"count:", "error:" + c.error}));
  }
  EXPECT_TRUE(server_->Mails().empty());
}

// Another address column, and fields left alone when the list is not CSV: the page's "{{...}}"
// goes out as it is.
TEST_F(MailMergeSendTest, AddressColumnByNameAndNoMergeForLineLists) {
  StartServer();
  input_.mail.listFormat = ListFormat::Csv;
  input_.mail.addressColumn = "Mail";
  ASSERT_EQ(Run({"name,mail", "Ann,a@x.test"}, {"<p>{{name}}</p>"}).outcome, SendRunOutcome::AllSent);
  input_.mail = MailSettings();
  ASSERT_EQ(Run({"b@x.test"}, {"<p>{{name}}</p>"}).outcome, SendRunOutcome::AllSent);
  const auto mails = server_->Mails();
  ASSERT_EQ(mails.size(), 2u);
  EXPECT_NE(ParsedMail(mails[0]).find(Hex("<p>Ann</p>")), std::string::npos);
  EXPECT_NE(ParsedMail(mails[1]).find(Hex("<p>{{name}}</p>")), std::string::npos);
}

}  // namespace
