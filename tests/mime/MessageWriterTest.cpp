#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/EnvironmentGuard.h"
#include "MessageWriterSupport.h"
#include "coders/Rfc2045Decoder.h"
#include "message/IdMessage.h"
#include "mime/IdGlobal.h"
#include "mime/MessageSizeBound.h"
#include "mime/MessageWriter.h"
#include "platform/StringSink.h"
#include "support/LocaleGuard.h"

namespace {

using Lines = std::vector<std::string>;

const std::string Related = "=_NextPart_2relrfksadvnqcorvw3nerasdf";
const std::string Outer = "=_NextPart_2rfkcorvsadvnqw3nerasdf";
const std::string Alternative = "=_NextPart_2altrfkcorvsadvnqw3nerasdf";
const std::string Preamble = "This is a multi-part message in MIME format";

void Append(Lines& lines, const Lines& more) { lines.insert(lines.end(), more.begin(), more.end()); }

class MessageWriterTest : public ::testing::Test {
protected:
  MessageWriterTest() { message.Date = EncodeDateTime(2002, 6, 5, 14, 3, 7); }

  // The message of the send run: an empty plain text, the HTML page, one inline image per file,
  // each with a "content-id" of its path.
  void BuildSendRunMessage(const Lines& images, bool withContentIds = true) {
    BuildSendRunMessage(message, images, withContentIds);
  }
  static void BuildSendRunMessage(TIdMessage& message, const Lines& images, bool withContentIds = true) {
    message.Date = EncodeDateTime(2002, 6, 5, 14, 3, 7);
    message.From().SetText("sender@example.com");
    message.Subject = "Spring offer";
    message.Recipients().SetAddressesText("rcpt@example.com");
    message.Parts().Add<TIdText>().SetContentType("text/plain");
    auto& html = message.Parts().Add<TIdText>(Page(images));
    html.SetContentType("text/html");
    for (const std::string& image : images) {
      auto& attachment = message.Parts().Add<TIdAttachment>(image);
      attachment.SetContentType("image/jpeg");
      attachment.SetContentDisposition("inline");
      if (withContentIds) attachment.ExtraHeaders().SetHeader("content-id", image);
    }
  }

  static TStringList Page(const Lines& images) {
    TStringList page{"<html>", "<body bgcolor=\"#ffffff\">", "<p>\xA4\xA4\xA4\xE5 = Chinese</p>"};
    for (const std::string& image : images) page.Add("<img src=\"cid:" + image + "\">");
    page.Add("</body></html>");
    return page;
  }

  static Lines EncodedPage(const Lines& images) {
    Lines lines{"<html>", "<body bgcolor=3D=22=23ffffff=22>", "<p>=A4=A4=A4=E5 =3D Chinese</p>"};
    for (const std::string& image : images) lines.push_back("<img src=3D=22cid:" + image + "=22>");
    lines.push_back("</body></html>");
    return lines;
  }

  static Lines Header(const std::string& contentType) {
    return {"From: sender@example.com",
            "Subject: Spring offer",
            "To: rcpt@example.com",
            "Content-Type: " + contentType,
            "MIME-Version: 1.0",
            "Date: Wed, 5 Jun 2002 14:03:07 +0000",
            "X-Priority: 3",
            "X-Library: Corvane 1.0",
            ""};
  }

  // The two text parts, each opened by the delimiter of `boundary`.
  static Lines TextParts(const std::string& boundary, const Lines& images) {
    Lines lines{"--" + boundary, "Content-Type: text/plain", "Content-Transfer-Encoding: quoted-printable", "", "",
                "--" + boundary, "Content-Type: text/html", "Content-Transfer-Encoding: quoted-printable", ""};
    Append(lines, EncodedPage(images));
    lines.push_back("");
    return lines;
  }

  EnvironmentGuard utc{"TZ", "UTC0"};
  LocaleGuard western{LocaleFromName("en_US.ISO-8859-1")};
  ScratchFolder folder;
  TIdMessage message;
};

TEST_F(MessageWriterTest, TheSendRunMessageWithTwoImages) {
  const std::string t6 = PatternBytes(100, 1);
  const std::string t7 = PatternBytes(171, 2);
  const Lines images{folder.File("t6.jpg", t6), folder.File("t7.gif", t7)};
  BuildSendRunMessage(images);

  const CapturedWrite written = CaptureWrite(message);

  ASSERT_FALSE(written.failure) << written.failureMessage;
  Lines expected = Header("multipart/related; type=\"multipart/alternative\"; boundary=\"" + Related + "\";");
  Append(expected, {Preamble, "", "--" + Related, "Content-Type: multipart/alternative; ",
                    "        boundary=\"" + Alternative + "\"", ""});
  Append(expected, TextParts(Alternative, images));
  expected.push_back("--" + Alternative + "--");
  for (std::size_t i = 0; i < images.size(); ++i) {
    const std::string name = images[i];  // forward slashes do not separate: the whole path
    Append(expected, {"", "--" + Related, "Content-Type: image/jpeg;", "        name=\"" + name + "\"",
                      "Content-Transfer-Encoding: base64", "Content-Disposition: inline;",
                      "        filename=\"" + name + "\"", "content-id: " + images[i], ""});
    Append(expected, Base64Lines(i == 0 ? t6 : t7));
    expected.push_back("");
  }
  expected.push_back("--" + Related + "--");
  EXPECT_EQ(written.Lines(), expected);

  EXPECT_EQ(written.Lines()[3].size(), 112u);  // the related Content-Type line is not folded
  EXPECT_EQ(written.statuses, (Lines{"Encoding text", "Encoding text", "Encoding attachment", "Encoding attachment"}));
}

// A file attached beside an inline image: the mixed block holds the related block (text and image),
// then the file, each part of it as in the related layout.
TEST_F(MessageWriterTest, AnAttachedFileGoesBesideTheRelatedBlockInAMixedOne) {
  const std::string image = PatternBytes(100, 1);
  const std::string pdf = PatternBytes(80, 3);
  const Lines images{folder.File("t6.jpg", image)};
  BuildSendRunMessage(images);
  auto& file = message.Parts().Add<TIdAttachment>(folder.File("list.pdf", pdf));
  file.SetContentType("application/pdf");
  file.NameParameter = "=\"list.pdf\"";
  file.AttachedFile = true;

  const CapturedWrite written = CaptureWrite(message);

  ASSERT_FALSE(written.failure) << written.failureMessage;
  Lines expected = Header("multipart/mixed; boundary=\"" + Outer + "\";");
  Append(expected, {Preamble, "", "--" + Outer, "Content-Type: multipart/related; type=\"multipart/alternative\"; ",
                    "        boundary=\"" + Related + "\"", "", "--" + Related,
                    "Content-Type: multipart/alternative; ", "        boundary=\"" + Alternative + "\"", ""});
  Append(expected, TextParts(Alternative, images));
  Append(expected, {"--" + Alternative + "--", "", "--" + Related, "Content-Type: image/jpeg;",
                    "        name=\"" + images[0] + "\"", "Content-Transfer-Encoding: base64",
                    "Content-Disposition: inline;", "        filename=\"" + images[0] + "\"",
                    "content-id: " + images[0], ""});
  Append(expected, Base64Lines(image));
  Append(expected, {"", "--" + Related + "--", "", "--" + Outer, "Content-Type: application/pdf;",
                    "        name=\"list.pdf\"", "Content-Transfer-Encoding: base64", "Content-Disposition: attachment;",
                    "        filename=\"list.pdf\"", ""});
  Append(expected, Base64Lines(pdf));
  Append(expected, {"", "--" + Outer + "--"});
  EXPECT_EQ(written.Lines(), expected);
}

TEST_F(MessageWriterTest, TheSendRunMessageWithoutImagesIsTextPartsOnly) {
  BuildSendRunMessage({});

  const CapturedWrite written = CaptureWrite(message);

  ASSERT_FALSE(written.failure) << written.failureMessage;
  Lines expected = Header("multipart/alternative; boundary=\"" + Outer + "\";");
  Append(expected, {Preamble, ""});
  Append(expected, TextParts(Outer, {}));
  expected.push_back("--" + Outer + "--");
  EXPECT_EQ(written.Lines(), expected);
  EXPECT_EQ(written.Lines()[3].size(), 83u);
  EXPECT_EQ(written.statuses, (Lines{"Encoding text", "Encoding text"}));
}

TEST_F(MessageWriterTest, TextPartsWithAttachmentsWithoutContentIdAreMixedAroundTheAlternativeBlock) {
  const Lines images{folder.File("t6.jpg", "abc")};
  BuildSendRunMessage(images, false);

  const Lines lines = CaptureWrite(message).Lines();

  EXPECT_EQ(lines[3], "Content-Type: multipart/mixed; boundary=\"" + Outer + "\";");
  const Lines body(lines.begin() + 9, lines.begin() + 15);
  EXPECT_EQ(body, (Lines{Preamble, "", "--" + Outer, "Content-Type: multipart/alternative; ",
                         "        boundary=\"" + Alternative + "\"", ""}));
  EXPECT_EQ(lines.back(), "--" + Outer + "--");
  EXPECT_EQ(lines[lines.size() - 10], "--" + Outer);  // the attachment's delimiter
}

TEST_F(MessageWriterTest, WritingChangesTheMessageOnlyByItsDefaults) {
  const Lines images{folder.File("t6.jpg", "abcd")};
  BuildSendRunMessage(images);
  auto& bare = message.Parts().Add<TIdAttachment>(folder.File("data.bin", "x"));

  const CapturedWrite written = CaptureWrite(message, [&](DataWriter& client) {
    client.WriteMessage(message);
    client.WriteMessage(message);
  });

  ASSERT_FALSE(written.failure) << written.failureMessage;
  const std::string& bytes = written.bytes;
  EXPECT_EQ(bytes.substr(0, bytes.size() / 2), bytes.substr(bytes.size() / 2));  // the same mail twice
  auto& plain = static_cast<TIdText&>(message.Parts()[0]);
  EXPECT_EQ(plain.ContentTransfer(), "quoted-printable");
  auto& image = static_cast<TIdAttachment&>(message.Parts()[2]);
  EXPECT_EQ(image.ContentType(), "image/jpeg");
  EXPECT_EQ(image.ContentTransfer(), "base64");
  EXPECT_EQ(image.ContentDisposition(), "inline");
  EXPECT_EQ(bare.ContentType(), "application/octet-stream");
  EXPECT_EQ(bare.ContentTransfer(), "base64");
  EXPECT_EQ(bare.ContentDisposition(), "attachment");
  EXPECT_TRUE(folder.StagingFiles().empty());
}

TEST_F(MessageWriterTest, APartlessBodyGoesOutWithLeadingDotsDoubled) {
  message.Body() = TStringList{".", "..x", "plain", "", ". dot"};

  const CapturedWrite written = CaptureWrite(message, [&](DataWriter& client) {
    client.WriteMessage(message);
    client.WriteMessage(message);
  });

  ASSERT_FALSE(written.failure) << written.failureMessage;
  const Lines once{"Date: Wed, 5 Jun 2002 14:03:07 +0000", "X-Priority: 3", "X-Library: Corvane 1.0", "", "..",
                   "...x", "plain", "", ".. dot"};
  Lines twice = once;
  Append(twice, once);
  EXPECT_EQ(written.Lines(), twice);
  EXPECT_EQ(message.Body()[0], ".");
  EXPECT_EQ(written.statuses, (Lines{"Encoding text", "Encoding text"}));
}

TEST_F(MessageWriterTest, APartlessShiftJisBodyGoesOutAsIso2022JpOnAJapaneseSystem) {
  LocaleGuard japanese(LocaleFromName("ja_JP.SJIS"));
  message.Body() = TStringList{"\x93\xFA\x96\x7B go", "ascii"};

  const Lines lines = CaptureWrite(message).Lines();

  EXPECT_EQ(Lines(lines.end() - 2, lines.end()), (Lines{"\x1B$BF|K\\\x1B(B go", "ascii"}));
}

TEST_F(MessageWriterTest, OneTextPartStopsAfterTheHeaderWithoutTheBlankLine) {
  message.Parts().Add<TIdText>(TStringList{"only"});

  const CapturedWrite written = CaptureWrite(message);

  EXPECT_TRUE(written.FailedWith<EIdTextInvalidCount>());
  EXPECT_EQ(written.failureMessage, "Invalid Text count. TIdText must be greater than 1");
  EXPECT_EQ(written.Lines(), (Lines{"Content-Type: multipart/alternative; boundary=\"" + Outer + "\";",
                                    "MIME-Version: 1.0", "Date: Wed, 5 Jun 2002 14:03:07 +0000", "X-Priority: 3",
                                    "X-Library: Corvane 1.0"}));
}

TEST_F(MessageWriterTest, TextPartsTakeTheirEncoderAndDefaultsAndKeepTheirLinesWhole) {
  auto& first = message.Parts().Add<TIdText>(TStringList{".dot", "a=b", "end "});
  const std::string longLine(5000, 'y');
  auto& second = message.Parts().Add<TIdText>(TStringList{".x", longLine});
  second.SetContentType("text/plain");
  second.SetContentTransfer("7bit");
  second.ExtraHeaders().SetHeader("X-Part", "2");

  const CapturedWrite written = CaptureWrite(message);

  ASSERT_FALSE(written.failure) << written.failureMessage;
  const Lines lines = written.Lines();
  const Lines body(lines.begin() + 6, lines.end());
  EXPECT_EQ(body, (Lines{Preamble, "", "--" + Outer, "Content-Type: text/plain",
                         "Content-Transfer-Encoding: quoted-printable", "", "..dot", "a=3Db", "end=20", "",
                         "--" + Outer, "Content-Type: text/plain", "Content-Transfer-Encoding: 7bit", "X-Part: 2", "",
                         "..x", longLine, "", "--" + Outer + "--"}));
  EXPECT_EQ(first.ContentType(), "text/plain");
  EXPECT_EQ(first.ContentTransfer(), "quoted-printable");
}

// The dot is doubled in the mail data, after encoding: a base64 text part decodes to its own text.
TEST_F(MessageWriterTest, ABase64TextPartDecodesToItsTextWithDotsAsWritten) {
  message.Parts().Add<TIdText>(TStringList{"plain"});
  auto& coded = message.Parts().Add<TIdText>(TStringList{".hidden", "..two", "a.b"});
  coded.SetContentTransfer("base64");

  const CapturedWrite written = CaptureWrite(message);

  ASSERT_FALSE(written.failure) << written.failureMessage;
  const Lines lines = written.Lines();
  auto at = std::find(lines.begin(), lines.end(), "Content-Transfer-Encoding: base64");
  ASSERT_NE(at, lines.end());
  std::string decoded;  // each body line is coded on its own, padding and all: group by group
  for (at += 2; at != lines.end() && !at->starts_with("--"); ++at)
    for (std::size_t group = 0; group < at->size(); group += 4) decoded += rfc2045::DecodeBase64(at->substr(group, 4));
  EXPECT_EQ(decoded, ".hidden\r\n..two\r\na.b\r\n");
}

TEST_F(MessageWriterTest, AnAttachmentIsBase64InLinesOf76) {
  struct Case {
    std::size_t size;
    std::size_t dataLines;
    std::size_t lastLength;
  };
  for (const Case c : {Case{0, 0, 0}, Case{57, 1, 76}, Case{58, 2, 4}, Case{1000, 18, 44}}) {
    SCOPED_TRACE(c.size);
    TIdMessage mail;
    mail.Date = message.Date;
    mail.Body() = TStringList{"See the file.", ".end"};
    const std::string bytes = PatternBytes(c.size);
    const std::string path = folder.File("data.bin", bytes);
    mail.Parts().Add<TIdAttachment>(path);

    const CapturedWrite written = CaptureWrite(mail);

    ASSERT_FALSE(written.failure) << written.failureMessage;
    const Lines lines = written.Lines();
    Lines expected{"Content-Type: multipart/mixed; boundary=\"" + Outer + "\";",
                   "MIME-Version: 1.0",
                   "Date: Wed, 5 Jun 2002 14:03:07 +0000",
                   "X-Priority: 3",
                   "X-Library: Corvane 1.0",
                   "",
                   Preamble,
                   "",
                   "--" + Outer,
                   "Content-Type: text/plain",
                   "Content-Transfer-Encoding: 7bit",
                   "",
                   "See the file.",
                   "..end",
                   "",
                   "--" + Outer,
                   "Content-Type: application/octet-stream;",
                   "        name=\"" + path + "\"",
                   "Content-Transfer-Encoding: base64",
                   "Content-Disposition: attachment;",
                   "        filename=\"" + path + "\"",
                   ""};
    const Lines data = Base64Lines(bytes);
    ASSERT_EQ(data.size(), c.dataLines);
    if (!data.empty()) {
      EXPECT_EQ(data.back().size(), c.lastLength);
    }
    if (c.size == 58) {
      EXPECT_EQ(data.back().substr(2), "==");
    }
    Append(expected, data);
    Append(expected, {"", "--" + Outer + "--"});
    EXPECT_EQ(lines, expected);
  }
}

TEST_F(MessageWriterTest, TheAnnouncedNameIsThePathAfterItsLastBackslashOrColon) {
  struct Case {
    const char* locale;
    std::string file;  // a file of this name in the scratch folder
    bool wholePath;    // the name is the whole path
    std::string name;
  };
  const std::vector<Case> cases = {
      {"en_US", "C:\\images\\t6.jpg", false, "t6.jpg"},
      {"en_US", "c:t8.jpg", false, "t8.jpg"},
      {"en_US", "t7.jpg", true, ""},
      // 0xB3 0x5C is one Big5 character: its second byte is no backslash.
      {"zh_TW.Big5", "\xB3\x5C.jpg", true, ""},
      {"en_US", "\xB3\x5C.jpg", false, ".jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    LocaleGuard locale(LocaleFromName(c.locale));
    TIdMessage mail;
    const std::string path = folder.File(c.file, "x");
    mail.Parts().Add<TIdAttachment>(path);
    const std::string name = c.wholePath ? path : c.name;
    EXPECT_EQ(AttachmentFileName(path), name);

    const Lines lines = CaptureWrite(mail).Lines();

    const auto at = std::find(lines.begin(), lines.end(), "Content-Type: application/octet-stream;");
    ASSERT_NE(at, lines.end());
    EXPECT_EQ(at[1], "        name=\"" + name + "\"");
    EXPECT_EQ(at[4], "        filename=\"" + name + "\"");
  }
}

TEST_F(MessageWriterTest, NoStagingFileIsLeftWhateverFails) {
  const std::string image = folder.File("t6.jpg", PatternBytes(5000));
  const std::string missing = (folder.Path() / "missing.jpg").string();

  // A file that cannot be opened: its part gets nothing beyond its delimiter line.
  BuildSendRunMessage({missing});
  CapturedWrite written = CaptureWrite(message);
  EXPECT_TRUE(written.FailedWith<EFOpenError>());
  EXPECT_EQ(written.failureMessage, "Cannot open file " + missing);
  EXPECT_EQ(written.Lines().back(), "--" + Related);
  EXPECT_TRUE(folder.StagingFiles().empty());

  // A staging file that cannot be created.
  message.Parts().Clear();
  BuildSendRunMessage({image});
  {
    const std::string nowhere = (folder.Path() / "no-such-folder").string();
    EnvironmentGuard tmpdir("TMPDIR", nowhere.c_str());
    written = CaptureWrite(message);
    EXPECT_TRUE(written.FailedWith<EFCreateError>());
    EXPECT_EQ(written.failureMessage.rfind("Cannot create file " + nowhere, 0), 0u) << written.failureMessage;
    EXPECT_EQ(written.Lines().back(), "--" + Related);
  }

  // The connection fails while the encoded data goes out.
  written = CaptureWrite(message, nullptr, FailingSink(1000));
  EXPECT_TRUE(written.FailedWith<FailingSink::Lost>());
  EXPECT_TRUE(folder.StagingFiles().empty());

  // And a success.
  written = CaptureWrite(message);
  EXPECT_FALSE(written.failure) << written.failureMessage;
  EXPECT_TRUE(folder.StagingFiles().empty());
}

// A staging file never has a name: a process watching the folder to swap it for a link finds
// nothing to swap, and the bytes sent are the image's.
TEST_F(MessageWriterTest, AStagingFileNeverAppearsInTheFolder) {
  const std::string bytes = PatternBytes(300000, 3);
  BuildSendRunMessage({folder.File("t6.jpg", bytes)});
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, folder.Path().c_str(), IN_CREATE | IN_MOVED_TO), 0);

  const CapturedWrite written = CaptureWrite(message);

  char events[4096];
  const ssize_t got = ::read(watch, events, sizeof events);
  ::close(watch);
  EXPECT_EQ(got, -1) << "a file appeared in the staging folder";
  ASSERT_FALSE(written.failure) << written.failureMessage;
  const Lines lines = written.Lines();
  const auto data = std::find(lines.begin(), lines.end(), "content-id: " + folder.Path().string() + "/t6.jpg");
  ASSERT_NE(data, lines.end());
  EXPECT_EQ(Lines(data + 2, data + 2 + static_cast<std::ptrdiff_t>(Base64Lines(bytes).size())), Base64Lines(bytes));
}

// A writer keeps the encoded images for the next message. Whatever changes between two messages,
// each is byte for byte what a fresh writer writes: the page merged for another recipient, an image
// rewritten in place at once (same size, same name, possibly the same time stamps) or given another
// type.
TEST_F(MessageWriterTest, EachMessageIsWrittenAsAFreshWriterWritesItWhateverChangedBetween) {
  const std::string t6 = folder.File("t6.jpg", PatternBytes(5000, 1));
  BuildSendRunMessage({t6, folder.File("t7.gif", PatternBytes(171, 2))});
  auto& page = dynamic_cast<TIdText&>(message.Parts()[1]);
  auto& image = dynamic_cast<TIdAttachment&>(message.Parts()[2]);
  const struct {
    const char* name;
    std::function<void()> change;
  } steps[] = {
      {"the first message", [] {}},
      {"the same message again", [] {}},
      {"the page merged for another recipient", [&] { page.Body() = TStringList{"<p>Dear Bob</p>"}; }},
      {"an image rewritten in place", [&] { folder.File("t6.jpg", PatternBytes(5000, 9)); }},
      {"an image given another type", [&] { image.SetContentType("image/png"); }},
      {"an image file replaced by a shorter one", [&] { folder.File("t6.jpg", PatternBytes(3000, 4)); }},
  };
  StringSink kept;
  DataWriter keeping(kept);
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    keeping.WriteMessage(message);
    const CapturedWrite fresh = CaptureWrite(message);
    ASSERT_FALSE(fresh.failure) << fresh.failureMessage;
    EXPECT_EQ(kept.Take(), fresh.bytes);
    EXPECT_GT(keeping.writer.CachedAttachmentBytes(), 0u);  // the cache was there to serve
  }
}

// Writers that share a cache (the connections of one run) hold each image once and may write at the
// same time: every message is still what a fresh writer writes.
TEST_F(MessageWriterTest, WritersSharingACacheHoldEachImageOnceAndWriteAsAFreshWriterDoes) {
  const Lines images{folder.File("t6.jpg", PatternBytes(5000, 1)), folder.File("t7.gif", PatternBytes(171, 2))};
  BuildSendRunMessage(images);
  const CapturedWrite fresh = CaptureWrite(message);
  ASSERT_FALSE(fresh.failure) << fresh.failureMessage;
  StringSink firstSink;
  DataWriter first(firstSink);
  first.WriteMessage(message);
  const std::size_t held = first.writer.CachedAttachmentBytes();
  EXPECT_GT(held, 0u);

  constexpr int kWriters = 4, kMessages = 20;
  std::vector<std::unique_ptr<TIdMessage>> messages;  // a message of its own per writer, as each connection has
  std::vector<std::string> written(kWriters);
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    messages.push_back(std::make_unique<TIdMessage>());
    BuildSendRunMessage(*messages.back(), images);
  }
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      StringSink sink;
      DataWriter writer(sink);
      writer.writer.ShareAttachmentCache(first.writer);
      for (int m = 0; m < kMessages; ++m) writer.WriteMessage(*messages[w]);
      written[w] = sink.Take();
    });
  }
  for (std::thread& thread : threads) thread.join();

  std::string expected;
  for (int m = 0; m < kMessages; ++m) expected += fresh.bytes;
  for (int w = 0; w < kWriters; ++w) EXPECT_EQ(written[w], expected) << "writer " << w;
  EXPECT_EQ(first.writer.CachedAttachmentBytes(), held);  // one copy of each image, for all of them
}

// The cache holds file and encoded bytes up to its limit, counting the worst encoding (three times
// the file): a larger image is encoded anew for every message, through its staging file, and kept
// nowhere.
TEST_F(MessageWriterTest, AnImageTooLargeForTheCacheIsEncodedEveryTimeAndNotKept) {
  constexpr std::size_t kImageSize = 5000;
  BuildSendRunMessage({folder.File("t6.jpg", PatternBytes(kImageSize, 1))});
  const CapturedWrite fresh = CaptureWrite(message);
  for (const std::size_t limit : {4 * kImageSize - 1, 4 * kImageSize}) {
    SCOPED_TRACE(limit);
    StringSink kept;
    DataWriter keeping(kept);
    keeping.writer = MessageWriter(limit);
    keeping.WriteMessage(message);
    keeping.WriteMessage(message);
    EXPECT_EQ(kept.Text(), fresh.bytes + fresh.bytes);
    const bool fits = limit >= 4 * kImageSize;
    EXPECT_EQ(keeping.writer.CachedAttachmentBytes() > 0, fits);
    EXPECT_LE(keeping.writer.CachedAttachmentBytes(), limit);
  }
  EXPECT_TRUE(folder.StagingFiles().empty());
}

// Only a regular file is attached: anything else fails as a file that cannot be opened, at once
// (a FIFO without a writer would otherwise hold the run for ever, /proc and /sys files lie about
// their size).
TEST_F(MessageWriterTest, AnImageThatIsNoRegularFileFailsAtOnce) {
  const std::string fifo = (folder.Path() / "pipe.jpg").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, std::string("/dev/zero"), std::string("/proc/self/status"),
                                  std::string("/sys/kernel/mm/transparent_hugepage/enabled"), folder.Path().string()}) {
    if (!std::filesystem::exists(path)) continue;
    message.Parts().Clear();
    BuildSendRunMessage({path});

    const CapturedWrite written = CaptureWrite(message);

    EXPECT_TRUE(written.FailedWith<EFOpenError>()) << path;
    EXPECT_EQ(written.failureMessage, "Cannot open file " + path + ": not a regular file");
    EXPECT_EQ(written.Lines().back(), "--" + Related);
    EXPECT_TRUE(folder.StagingFiles().empty());
  }
}

}  // namespace

// An image path too long for a header line (forward slashes do not separate, so the whole path
// names the part): name and filename go as RFC 2231 continuations that join back to the path, the
// content-id folds after its name. No line passes 998 octets.
TEST_F(MessageWriterTest, ALongImagePathKeepsEveryHeaderLineWithinTheLimit) {
  constexpr std::size_t kPathLength = 995;  // the longest a folded content-id line can carry is 997
  std::string relative;
  const std::size_t fixed = folder.Path().string().size() + 1 + std::string("cup.jpg").size();
  ASSERT_LT(fixed, kPathLength);
  while (fixed + relative.size() < kPathLength) {
    const std::size_t room = kPathLength - fixed - relative.size();
    relative += std::string(std::min<std::size_t>(200, room - 1), 'd') + "/";
  }
  std::filesystem::create_directories(folder.Path() / relative);
  const std::string image = folder.File(relative + "cup.jpg", PatternBytes(100, 1));
  ASSERT_EQ(image.size(), kPathLength);
  BuildSendRunMessage({image});

  const CapturedWrite written = CaptureWrite(message);
  ASSERT_FALSE(written.failure) << written.failureMessage;
  const Lines lines = written.Lines();
  for (const std::string& line : lines) EXPECT_LE(line.size(), 998u) << line.substr(0, 40);
  for (const std::string attribute : {"name", "filename"}) {
    const std::string first = "        " + attribute + "*0=\"";
    auto at = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(first); });
    ASSERT_NE(at, lines.end()) << attribute;
    std::string joined;
    for (int k = 0; at != lines.end() && at->starts_with("        " + attribute + "*" + std::to_string(k) + "=\"");
         ++at, ++k) {
      const std::size_t open = at->find('"');
      joined += at->substr(open + 1, at->rfind('"') - open - 1);
    }
    EXPECT_EQ(joined, image) << attribute;
  }
  const auto contentId = std::find(lines.begin(), lines.end(), "content-id:");
  ASSERT_NE(contentId, lines.end());
  EXPECT_EQ(contentId[1], " " + image);
}

// The bound a size check trusts without writing the mail: never below what is written, for the
// mails that grow most in writing (text of bytes that all need escaping, long lines, an
// attachment whose base64 lines add a third and more, many recipients).
TEST_F(MessageWriterTest, TheSizeBoundIsNeverBelowTheWrittenSize) {
  TStringList escaped;
  for (int i = 0; i < 200; ++i) escaped.Add(std::string(300, static_cast<char>(0xA4)) + "==\t ");
  std::string recipients;
  for (int i = 0; i < 300; ++i) recipients += (i ? ", " : "") + std::string("r") + std::to_string(i) + "@example.com";
  const Lines images{folder.File("big.jpg", PatternBytes(100000, 3)), folder.File("one.gif", PatternBytes(1, 4))};
  BuildSendRunMessage(images);
  message.Recipients().SetAddressesText(recipients);
  message.Subject = std::string(500, static_cast<char>(0xE5));
  dynamic_cast<TIdText&>(message.Parts()[1]).SetBody(escaped);

  const std::uint64_t bound = MessageSizeBound(message);
  const CapturedWrite written = CaptureWrite(message);
  ASSERT_FALSE(written.failure) << written.failureMessage;
  EXPECT_GE(bound, written.bytes.size());
  EXPECT_LT(bound, written.bytes.size() * 4);  // still a figure a real limit can be compared with

  message.Parts().Add<TIdAttachment>((folder.Path() / "gone.jpg").string());
  EXPECT_EQ(MessageSizeBound(message), std::numeric_limits<std::uint64_t>::max());
}
