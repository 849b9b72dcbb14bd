// No header line may pass 998 octets (RFC 5322 2.1.1); a server refuses the mail otherwise. A word
// the folder cannot break goes as encoded words, which fold; a header that fits stays as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "message/IdMessage.h"
#include "mime/IdHeaderCoder.h"
#include "mime/IdMessageHeader.h"
#include "support/LocaleGuard.h"

namespace {

std::size_t LongestLine(const TIdHeaderList& header) {
  std::size_t longest = 0;
  for (const std::string& line : header) longest = std::max(longest, line.size());
  return longest;
}

std::string Words(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += "word" + std::to_string(i % 10) + " ";
  return text;
}

class HeaderLineLength : public ::testing::Test {
protected:
  HeaderLineLength() { message.From().SetText("sender@example.com"); }

  LocaleGuard locale{LocaleFromName("C.UTF-8")};
  TIdMessage message;
};

}  // namespace

TEST_F(HeaderLineLength, AWordTooLongForALineBecomesEncodedWords) {
  const std::string url = "https://shop.example/" + std::string(1199, 'p');  // 1,220 characters
  const struct {
    const char* name;
    std::string subject;
    bool changed;  // whether the subject's value differs from what it was before the limit was kept
  } cases[] = {
      {"a 1,220-character URL among words", "See " + url + " now", true},
      {"a 100 KB word", std::string(100000, 'x'), true},
      {"a word of 997 characters fits a continuation line", "a " + std::string(997, 'w'), false},
      {"a word of 998 does not", "a " + std::string(998, 'w'), true},
      {"an open double quote keeps the folder from breaking", "\"" + Words(300), true},
      {"many short words fold as they did", Words(3000), false},
      {"a long non-ASCII subject was encoded already", [] {
         std::string text;
         for (int i = 0; i < 1500; ++i) text += "\xC3\xA9";
         return text;
       }(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    message.Subject = c.subject;
    const TIdHeaderList header = BuildHeader(message);
    EXPECT_LE(LongestLine(header), MaxHeaderLineLength);
    TIdHeaderList before;
    before.SetHeader("Subject", EncodeHeaderText(c.subject, {}, ChooseHeaderCharset()));
    EXPECT_EQ(header.HeaderValue("Subject") != before.HeaderValue("Subject"), c.changed);
  }
}

// Only the word that cannot fold is encoded; the words around it stay as they were.
TEST_F(HeaderLineLength, TheWordsAroundALongWordStayPlain) {
  message.Subject = "See " + std::string(1500, 'u') + " now";
  const TIdHeaderList header = BuildHeader(message);
  const std::string value = header.HeaderValue("Subject");
  EXPECT_TRUE(value.starts_with("See =?UTF-8?Q?uuu")) << value.substr(0, 40);
  EXPECT_TRUE(value.ends_with("uu?= now")) << value.substr(value.size() - 40);
}

// A quoted display name is one word to the folder: a long one goes as a phrase, which folds.
TEST_F(HeaderLineLength, ALongDisplayNameFolds) {
  std::string name;
  while (name.size() < 10000) name += "Name ";
  message.From().Name = name;
  message.Recipients().SetAddressesText("\"" + name + "\" <a@example.com>, b@example.com");
  const TIdHeaderList header = BuildHeader(message);
  EXPECT_LE(LongestLine(header), MaxHeaderLineLength);
  EXPECT_TRUE(header.HeaderValue("To").ends_with(" <a@example.com>, b@example.com"));
  EXPECT_TRUE(header.HeaderValue("From").starts_with("Name Name "));

  message.From().Name = "Ann Lee";  // a name that fits stays quoted
  EXPECT_EQ(BuildHeader(message).HeaderValue("From"), "\"Ann Lee\" <sender@example.com>");
}
