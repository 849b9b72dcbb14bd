/*
 * Checks the header block of a mail message by two routes. BuildHeader returns the header and
 * leaves the message as it was, while WriteHeader runs WriteMessageHeader through a capture and
 * gives back the lines written and the part counts. Writing also changes the message's
 * ContentType, so the number and order of writes matter in the tests that look at it. The fixture
 * fixes zone, locale and date, which lets the tests compare whole lines.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/EnvironmentGuard.h"
#include "MessageWriterSupport.h"
#include "message/IdMessage.h"
#include "mime/IdGlobal.h"
#include "mime/IdMessageHeader.h"
#include "support/LocaleGuard.h"

namespace {

using Lines = std::vector<std::string>;

// The expected values end without a semicolon; the write adds ";" and the CharSet behind them, so
// with no CharSet the tests expect the constant plus ";".
const std::string RelatedType =
    "multipart/related; type=\"multipart/alternative\"; boundary=\"=_NextPart_2relrfksadvnqcorvw3nerasdf\"";
const std::string MixedType = "multipart/mixed; boundary=\"=_NextPart_2rfkcorvsadvnqw3nerasdf\"";
const std::string AlternativeType = "multipart/alternative; boundary=\"=_NextPart_2rfkcorvsadvnqw3nerasdf\"";

// The guards are declared before the message, so zone and locale are in force when it is
// constructed. The Latin-1 locale is what makes a byte such as 0xFC come out as ISO-8859-1 encoded
// words; tests that need another charset put their own guard on top.
class MessageHeaderTest : public ::testing::Test {
protected:
  // A fixed non-zero date keeps the Date line predictable, since a date of zero stands for the
  // time of writing.
  MessageHeaderTest() { message.Date = EncodeDateTime(2002, 6, 5, 14, 3, 7); }

  EnvironmentGuard utc{"TZ", "UTC0"};
  LocaleGuard western{LocaleFromName("en_US.ISO-8859-1")};
  TIdMessage message;
};

// What WriteMessageHeader put on the wire, and the counts it returned.
struct WrittenHeader {
  Lines lines;
  // In order: attachments, texts, and attachments that carry a content-id. Two attachments of
  // which one has an id give {2, 0, 1}.
  TIdMessagePartCounts counts;
};

// Takes the message by non-const reference because the write stores the new ContentType in it. The
// counts leave the lambda by reference. A failed write is reported but does not stop the test, so
// the lines may then be incomplete.
WrittenHeader WriteHeader(TIdMessage& message) {
  WrittenHeader written;
  const CapturedWrite captured =
      CaptureWrite(message, [&](DataWriter& client) { written.counts = client.WriteMessageHeader(message); });
  EXPECT_FALSE(captured.failure) << captured.failureMessage;
  written.lines = captured.Lines();
  return written;
}

// Pins the order of the lines, not just their presence. The Bcc recipient must not show up, and
// the extra headers come last exactly as given: "Date: yesterday" neither replaces the generated
// Date nor is merged with it.
TEST_F(MessageHeaderTest, EveryGeneratedHeaderInItsOrderThenTheExtraHeaders) {
  message.From().SetText("Ann Lee <ann@example.com>");
  message.Subject = "Quarterly report";
  message.Recipients().SetAddressesText("bo@example.com, Cy <cy@example.com>");
  message.CCList().SetAddressesText("dee@example.com");
  message.BccList().SetAddressesText("hidden@example.com");
  message.NewsGroups().Add("comp.mail");
  message.NewsGroups().Add("alt.test");
  message.ContentType = "text/plain";
  message.CharSet = "us-ascii";
  message.ContentTransferEncoding = "7bit";
  message.Sender().SetText("Office <office@example.com>");
  message.ReplyTo().SetAddressesText("desk@example.com");
  message.Organization = "Corvane Ltd";
  message.ReceiptRecipient().SetText("receipts@example.com");
  message.References = "<1@example.com>";
  message.ExtraHeaders().Add("X-Library: Other 2.0");
  message.ExtraHeaders().Add("Date: yesterday");

  const WrittenHeader written = WriteHeader(message);

  // The charset follows the type as a bare ";us-ascii", without "charset=". The names in From and
  // To are put in quotes, while the one in Sender is not.
  EXPECT_EQ(written.lines, (Lines{"From: \"Ann Lee\" <ann@example.com>",
                                  "Subject: Quarterly report",
                                  "To: bo@example.com, \"Cy\" <cy@example.com>",
                                  "Cc: dee@example.com",
                                  "Newsgroups: comp.mail,alt.test",
                                  "Content-Type: text/plain;us-ascii",
                                  "Content-Transfer-Encoding: 7bit",
                                  "Sender: Office <office@example.com>",
                                  "Reply-To: desk@example.com",
                                  "Organization: Corvane Ltd",
                                  "Disposition-Notification-To: receipts@example.com",
                                  "References: <1@example.com>",
                                  "Date: Wed, 5 Jun 2002 14:03:07 +0000",
                                  "X-Priority: 3",
                                  "X-Library: Corvane 1.0",
                                  "X-Library: Other 2.0",
                                  "Date: yesterday"}));
  EXPECT_EQ(written.counts, (TIdMessagePartCounts{0, 0, 0}));
}

TEST_F(MessageHeaderTest, AnEmptyMessageHasOnlyDatePriorityAndLibrary) {
  EXPECT_EQ(BuildHeader(message), (TIdHeaderList{"Date: Wed, 5 Jun 2002 14:03:07 +0000", "X-Priority: 3",
                                                 "X-Library: Corvane 1.0"}));
}

TEST_F(MessageHeaderTest, PriorityGivesXPriorityFromOneToFive) {
  const std::vector<std::pair<TIdMessagePriority, std::string>> cases = {
      {mpHighest, "1"}, {mpHigh, "2"}, {mpNormal, "3"}, {mpLow, "4"}, {mpLowest, "5"}};
  for (const auto& [priority, value] : cases) {
    message.Priority = priority;
    EXPECT_EQ(BuildHeader(message).HeaderValue("X-Priority"), value);
  }
}

// An empty list gives empty text, so a list holding one empty name is written as two quotes to
// tell them apart. An empty name between others stays bare, as in "a,,b". A space, comma, tab or
// quote puts the name in quotes, and a quote inside is doubled.
TEST_F(MessageHeaderTest, NewsgroupsIsTheCommaTextOfTheList) {
  const std::vector<std::pair<TStringList, std::string>> cases = {
      {{}, ""},
      {{""}, "\"\""},
      {{"comp.mail"}, "comp.mail"},
      {{"a", "", "b"}, "a,,b"},
      {{"two words", "say \"hi\"", "x,y", "tab\there"}, "\"two words\",\"say \"\"hi\"\"\",\"x,y\",\"tab\there\""},
  };
  for (const auto& [groups, text] : cases) {
    message.SetNewsGroups(groups);
    EXPECT_EQ(BuildHeader(message).HeaderValue("Newsgroups"), text);
  }
}

TEST_F(MessageHeaderTest, ADateOfZeroIsTheTimeOfWriting) {
  message.Date = 0;
  // The second may change while the header is built, so the date may match the time read before or
  // the time read after.
  const std::string before = InternetDateText(Now());
  const std::string date = BuildHeader(message).HeaderValue("Date");
  const std::string after = InternetDateText(Now());
  EXPECT_TRUE(date == before || date == after) << date;
  // The zero must stay in the message, so that a later write takes its own time.
  EXPECT_EQ(message.Date, 0);
}

// Two text parts bring in MIME-Version, yet Content-Type stays "text/plain": the multipart type is
// set by WriteMessageHeader, not by BuildHeader.
TEST_F(MessageHeaderTest, BuildHeaderLeavesTheMessageAlone) {
  message.ContentType = "text/plain";
  message.Parts().Add<TIdText>();
  message.Parts().Add<TIdText>();
  const TIdHeaderList header = BuildHeader(message);
  EXPECT_EQ(header.HeaderValue("Content-Type"), "text/plain");
  EXPECT_EQ(header.HeaderValue("MIME-Version"), "1.0");
  EXPECT_EQ(message.ContentType, "text/plain");
}

// Each write appends ";" and the CharSet to ContentType itself, so the second write starts from
// "text/plain;" and yields "text/plain;;". An empty ContentType gets no ";" in front, which leaves
// the charset alone as the value.
TEST_F(MessageHeaderTest, APartlessContentTypeGetsTheCharSetAppendedAtEveryWrite) {
  message.ContentType = "text/plain";
  EXPECT_EQ(WriteHeader(message).lines[0], "Content-Type: text/plain;");
  EXPECT_EQ(WriteHeader(message).lines[0], "Content-Type: text/plain;;");
  EXPECT_EQ(message.ContentType, "text/plain;;");

  TIdMessage charsetOnly;
  charsetOnly.Date = message.Date;
  charsetOnly.CharSet = "ISO-8859-1";
  const WrittenHeader written = WriteHeader(charsetOnly);
  EXPECT_EQ(written.lines[0], "Content-Type: ISO-8859-1");
  EXPECT_EQ(written.lines[1], "Date: Wed, 5 Jun 2002 14:03:07 +0000");  // no MIME-Version without parts
}

// One attachment with a content-id is enough for multipart/related, even beside texts. Attachments
// without an id give multipart/mixed, and texts alone, even a single one, give
// multipart/alternative.
TEST_F(MessageHeaderTest, TheTopLevelContentTypeFollowsThePartCounts) {
  struct Case {
    const char* name;
    int texts;
    std::vector<std::string> attachmentIds;  // one attachment per entry; empty: no content-id
    std::string contentType;
    TIdMessagePartCounts counts;
  };
  const std::vector<Case> cases = {
      {"one text", 1, {}, AlternativeType + ";", {0, 1, 0}},
      {"two texts", 2, {}, AlternativeType + ";", {0, 2, 0}},
      {"attachments without id", 0, {"", ""}, MixedType + ";", {2, 0, 0}},
      {"one lower-case content-id", 0, {"", "t6.jpg"}, RelatedType + ";", {2, 0, 1}},
      {"texts and related images", 2, {"a.jpg", "b.jpg"}, RelatedType + ";", {2, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIdMessage parts;
    parts.Date = message.Date;
    parts.ContentType = "text/html";  // replaced whenever there are parts
    for (int i = 0; i < c.texts; ++i) parts.Parts().Add<TIdText>();
    for (const std::string& id : c.attachmentIds) {
      auto& attachment = parts.Parts().Add<TIdAttachment>("x.bin");
      if (!id.empty()) attachment.ExtraHeaders().SetHeader("content-id", id);
    }
    const WrittenHeader first = WriteHeader(parts);
    EXPECT_EQ(first.counts, c.counts);
    EXPECT_EQ(parts.ContentType, c.contentType);
    EXPECT_EQ(first.lines[0], "Content-Type: " + c.contentType);
    EXPECT_EQ(first.lines[1], "MIME-Version: 1.0");
    // Unlike a message without parts, whose value grows with each write, this one starts again
    // from the multipart constant.
    EXPECT_EQ(WriteHeader(parts).lines, first.lines);  // the same again: the value is set afresh
  }
}

// Without a CharSet the multipart line is one line (of 112 or 83 characters): past the width its
// only break point leaves a single character. A CharSet behind it makes it fold before "boundary".
TEST_F(MessageHeaderTest, TheMultipartContentTypeFoldsOnlyWithACharSetBehindIt) {
  message.Parts().Add<TIdText>();
  message.Parts().Add<TIdText>();
  auto& image = message.Parts().Add<TIdAttachment>("t6.jpg");
  image.ExtraHeaders().SetHeader("content-id", "t6.jpg");
  Lines lines = WriteHeader(message).lines;
  EXPECT_EQ(lines[0], "Content-Type: " + RelatedType + ";");
  // 14 characters of "Content-Type: ", 97 of the type and the closing ";" make 112.
  EXPECT_EQ(lines[0].size(), 112u);
  EXPECT_EQ(lines[1], "MIME-Version: 1.0");

  // The same message is written a second time. The ";" left by the first write does not pile up,
  // so the line ends in ";Big5" and not ";;Big5".
  message.CharSet = "Big5";
  lines = WriteHeader(message).lines;
  EXPECT_EQ(lines[0], "Content-Type: multipart/related; type=\"multipart/alternative\";");
  EXPECT_EQ(lines[1], " boundary=\"=_NextPart_2relrfksadvnqcorvw3nerasdf\";Big5");
  EXPECT_EQ(lines[2], "MIME-Version: 1.0");
}

// Bcc has an address and still must give no line. "Priority" must not be found either, although
// the header holds "X-Priority", so a name has to match as a whole.
TEST_F(MessageHeaderTest, UnsetFieldsGiveNoLine) {
  message.From().SetText("");
  message.Subject = "";
  message.Recipients().SetAddressesText("");
  message.BccList().SetAddressesText("secret@example.com");
  const TIdHeaderList header = BuildHeader(message);
  for (const char* name : {"From", "Subject", "To", "Cc", "Bcc", "Sender", "Reply-To", "Message-Id", "Priority"})
    EXPECT_EQ(header.FindHeader(name), std::string::npos) << name;
}

// A long non-ASCII subject: its encoded words stand on continuation lines, and no line of the
// header is empty (an empty line would end the header block).
TEST_F(MessageHeaderTest, ALongEncodedSubjectFoldsIntoContinuationLines) {
  std::string big5;
  for (int i = 0; i < 20; ++i) big5 += "\xA4\xA4\xA4\xE5";  // 40 characters
  std::string cjk;
  for (int i = 0; i < 30; ++i) cjk += "\xE4\xB8\x80";  // 30 characters of U+4E00
  struct Case {
    const char* locale;
    std::string subject;
    std::string prefix;
    std::size_t words;
  };
  // The word counts follow from the limit of 75 characters. "=?UTF-8?Q?" and "?=" take 12 and
  // leave 63, room for seven characters of nine such as "=E4=B8=80", so 30 characters need five
  // words. In Base64 the same 63 hold 45 bytes, so 90 bytes need two. For Big5, 64 hold 48 bytes,
  // so 80 bytes need two as well.
  const std::vector<Case> cases = {
      {"zh_TW.Big5", big5, "=?Big5?B?", 2},
      {"zh_TW.UTF-8", cjk, "=?UTF-8?B?", 2},
      {"C.UTF-8", cjk, "=?UTF-8?Q?", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    LocaleGuard locale(LocaleFromName(c.locale));
    message.Subject = c.subject;
    const TIdHeaderList header = BuildHeader(message);
    const std::size_t at = header.FindHeader("Subject");
    ASSERT_NE(at, std::string::npos);
    // The first encoded word already stands on a continuation line, so the name is alone on its
    // own.
    EXPECT_EQ(header[at], "Subject:");
    std::size_t words = 0;
    // Counts words by counting continuation lines, which works because each line holds one word:
    // the space check below would fail on two.
    for (std::size_t i = at + 1; i < header.Count() && IsContinuationLine(header[i]); ++i, ++words) {
      // Drops the one leading blank that marks the line as a continuation.
      const std::string word = header[i].substr(1);
      EXPECT_EQ(word.rfind(c.prefix, 0), 0u) << word;
      EXPECT_EQ(word.substr(word.size() - 2), "?=");
      EXPECT_LE(word.size(), 75u);
      EXPECT_EQ(word.find(' '), std::string::npos);
    }
    EXPECT_EQ(words, c.words);
    for (const std::string& line : header) EXPECT_FALSE(line.empty());
  }
}

// A display name is encoded whole, with "." as "=2E" and the space as "_". In a subject just the
// words with non-ASCII bytes are encoded, so "aus" stays plain between two encoded words.
TEST_F(MessageHeaderTest, NonAsciiNamesAreEncodedWordsAndPlainNamesQuoted) {
  message.From().Name = "Dr. M\xFCller";
  message.From().Address = "mueller@example.com";
  // The literal is split because "e" is a hex digit and would otherwise be read as part of the
  // \xDF escape.
  message.Subject = "Gr\xFC\xDF" "e aus K\xF6ln";
  message.Organization = "Caf\xE9";
  const TIdHeaderList header = BuildHeader(message);
  EXPECT_EQ(header.HeaderValue("From"), "=?ISO-8859-1?Q?Dr=2E_M=FCller?= <mueller@example.com>");
  EXPECT_EQ(header.HeaderValue("Subject"), "=?ISO-8859-1?Q?Gr=FC=DFe?= aus =?ISO-8859-1?Q?K=F6ln?=");
  EXPECT_EQ(header.HeaderValue("Organization"), "=?ISO-8859-1?Q?Caf=E9?=");
}

}  // namespace
