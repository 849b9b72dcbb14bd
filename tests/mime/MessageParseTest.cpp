// The written message read back by a real MIME parser (Python's email package): the structure,
// the headers and every decoded byte must be what the message holds.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/EnvironmentGuard.h"
#include "MessageWriterSupport.h"
#include "message/IdMessage.h"
#include "mime/IdGlobal.h"
#include "mime/IdHeaderCoder.h"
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

// A file name holding quotes adds no parameter of its own: the parser reads the whole name back,
// and no "filename" but the one written.
TEST_F(MessageParseTest, AFileNameWithQuotesStaysOneParameter) {
  TIdMessage message;
  message.From().SetText("sender@example.com");
  message.Parts().Add<TIdText>();
  message.Parts().Add<TIdText>(TStringList{"<p>hi</p>"}).SetContentType("text/html");
  const std::string name = "x\";filename=\"invoice.pdf.jpg";
  const std::string image = folder.File(name, PatternBytes(300, 5));
  auto& attachment = message.Parts().Add<TIdAttachment>(image);
  attachment.SetContentType("image/jpeg");

  const std::string json = Parsed(message);

  std::string escaped;  // the name as JSON writes it
  for (const char c : image) escaped += c == '"' ? std::string("\\\"") : std::string(1, c);
  EXPECT_NE(json.find("\"filename\": \"" + escaped + "\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"defects\": []"), std::string::npos) << json;
}

// The "subject_words" parse_mail.py reports: each encoded word's bytes (hex) and whether it
// decoded on its own to whole characters.
struct SubjectWords {
  std::vector<std::string> hex;
  std::size_t broken = 0;
};

SubjectWords WordsOf(const std::string& json) {
  SubjectWords words;
  const std::size_t from = json.find("\"subject_words\": [");
  if (from == std::string::npos) return words;
  for (std::size_t at = json.find("\"hex\": \"", from); at != std::string::npos; at = json.find("\"hex\": \"", at)) {
    at += 8;
    words.hex.push_back(json.substr(at, json.find('"', at) - at));
  }
  for (std::size_t at = json.find("\"whole\": false", from); at != std::string::npos;
       at = json.find("\"whole\": false", at + 1))
    ++words.broken;
  return words;
}

// RFC 2047 lets a reader decode each encoded word on its own, so no word may end inside a
// character: UTF-8 subjects of 30 to 200 CJK and emoji characters (an ASCII letter here and there
// moves the cuts), and a Japanese subject whose ISO-2022-JP words must each return to ASCII.
TEST_F(MessageParseTest, EveryEncodedWordOfALongSubjectDecodesOnItsOwn) {
  const std::string pieces[] = {"\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\xE6\x96\x87", "a", "\xE5\xAD\x97",
                                "\xF0\x9F\x8C\x8F", "\xC3\xA9"};
  for (const char* locale : {"zh_TW.UTF-8", "C.UTF-8"}) {
    LocaleGuard utf8(LocaleFromName(locale));
    for (std::size_t length : {30, 31, 32, 33, 34, 35, 41, 64, 97, 128, 151, 199, 200}) {
      SCOPED_TRACE(std::string(locale) + ", " + std::to_string(length) + " characters");
      TIdMessage message;
      message.From().SetText("sender@example.com");
      for (std::size_t i = 0; i < length; ++i) message.Subject += pieces[(i * 5 + length) % std::size(pieces)];
      const SubjectWords words = WordsOf(Parsed(message));
      EXPECT_GT(words.hex.size(), 1u);
      EXPECT_EQ(words.broken, 0u);
      std::string joined;
      for (const std::string& word : words.hex) joined += word;
      EXPECT_EQ(joined, testtools::Hex(message.Subject));
    }
  }

  LocaleGuard japanese(LocaleFromName("ja_JP.SJIS"));
  TIdMessage message;
  message.From().SetText("sender@example.com");
  for (int i = 0; i < 12; ++i)
    message.Subject += "\x93\xFA\x96\x7B\x8C\xEA" "a\xB6\xC0\xB6\xC5";  // Japanese, "a", half-width katakana
  const SubjectWords words = WordsOf(Parsed(message));
  EXPECT_GT(words.hex.size(), 2u);
  EXPECT_EQ(words.broken, 0u);
  std::string joined;
  for (const std::string& word : words.hex) joined += word;
  // Where a word was cut inside the double-byte set, it returned to ASCII and the next switched back.
  for (std::size_t at; (at = joined.find("1b28421b2442")) != std::string::npos;) joined.erase(at, 12);
  EXPECT_EQ(joined, testtools::Hex(ShiftJisToIso2022Jp(message.Subject)));
}

}  // namespace
