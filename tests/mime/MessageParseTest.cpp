// The written message read back by a real MIME parser (Python's email package): the structure,
// the headers and every decoded byte must be what the message holds.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "support/EnvironmentGuard.h"
#include "MessageWriterSupport.h"
#include "message/IdMessage.h"
#include "mime/IdGlobal.h"
#include "support/LocaleGuard.h"
#include "support/TestTools.h"

namespace {

// What an SMTP server delivers of the data it received: the leading dot of every line removed.
std::string Unstuffed(const std::string& data) {
  std::string mail;
  for (std::size_t start = 0; start < data.size();) {
    std::size_t end = data.find("\r\n", start);
    end = end == std::string::npos ? data.size() : end + 2;
    if (data[start] == '.') ++start;
    mail.append(data, start, end - start);
    start = end;
  }
  return mail;
}

class MessageParseTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
  }

  // The parser's description of `message` as written (JSON).
  std::string Parsed(TIdMessage& message) {
    const CapturedWrite written = CaptureWrite(message);
    EXPECT_FALSE(written.failure) << written.failureMessage;
    const std::string mail = folder.File("mail.eml", Unstuffed(written.bytes));
    return testtools::ParsedMail(mail);
  }

  LocaleGuard taiwan{LocaleFromName("zh_TW.Big5")};
  ScratchFolder folder;
};

TEST_F(MessageParseTest, TheSendRunMessageParsesToItsPartsAndBytes) {
  TIdMessage message;
  message.From().SetText("\xA4\xA4 <sender@example.com>");
  for (int i = 0; i < 20; ++i) message.Subject += "\xA4\xA4\xA4\xE5";  // 40 characters: two encoded words
  message.Recipients().SetAddressesText("rcpt@example.com");
  message.Parts().Add<TIdText>().SetContentType("text/plain");
  const std::string t6 = folder.File("t6.jpg", PatternBytes(100000, 3));
  const std::string t7 = folder.File("t7.gif", PatternBytes(58, 4));
  const TStringList page{"<html><body>", ".lead dot and a=b", "<img src=\"cid:" + t6 + "\">",
                         "<img src=\"cid:" + t7 + "\">", std::string(300, 'w') + " \xA4\xA4", "</body></html>"};
  message.Parts().Add<TIdText>(page).SetContentType("text/html");
  for (const std::string& image : {t6, t7}) {
    auto& attachment = message.Parts().Add<TIdAttachment>(image);
    attachment.SetContentType("image/jpeg");
    attachment.SetContentDisposition("inline");
    attachment.ExtraHeaders().SetHeader("content-id", image);
  }

  const std::string json = Parsed(message);

  std::string subject;
  for (int i = 0; i < 20; ++i) subject += "\\u4e2d\\u6587";
  EXPECT_NE(json.find("\"subject\": \"" + subject + "\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"from\": \"=?Big5?B?pKQ=?= <sender@example.com>\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"to\": \"rcpt@example.com\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"structure\": [\"multipart/related\", \"multipart/alternative\", \"text/plain\", "
                      "\"text/html\", \"image/jpeg\", \"image/jpeg\"]"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"defects\": []"), std::string::npos) << json;
  EXPECT_NE(json.find("\"text_hex\": \"\""), std::string::npos) << json;  // the empty plain text
  std::string html;  // the parser gives the decoded lines LF line ends
  for (const std::string& line : page) html += line + "\n";
  EXPECT_NE(json.find("\"text_hex\": \"" + testtools::Hex(html) + "\""), std::string::npos) << json;
  for (const std::string& image : {t6, t7}) {
    EXPECT_NE(json.find("\"content_id\": \"" + image + "\", \"disposition\": \"inline\", \"filename\": \"" + image +
                        "\", \"encoding\": \"base64\", \"length\": " +
                        std::to_string(std::filesystem::file_size(image)) + ", \"sha256\": \"" + testtools::Sha256OfFile(image) + "\""),
              std::string::npos)
        << json;
  }
}

TEST_F(MessageParseTest, TextPartsOnlyParseAsAnAlternativePair) {
  TIdMessage message;
  message.From().SetText("sender@example.com");
  message.Parts().Add<TIdText>();
  message.Parts().Add<TIdText>(TStringList{"line one", "..two dots"}).SetContentType("text/html");

  const std::string json = Parsed(message);

  EXPECT_NE(json.find("\"structure\": [\"multipart/alternative\", \"text/plain\", \"text/html\"]"), std::string::npos)
      << json;
  EXPECT_NE(json.find("\"defects\": []"), std::string::npos) << json;
  EXPECT_NE(json.find("\"text_hex\": \"" + testtools::Hex("line one\n..two dots\n") + "\""), std::string::npos) << json;
}

}  // namespace
