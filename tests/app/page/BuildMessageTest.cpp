/*
 * Builds mail messages from a page given as lines and checks their headers, text parts, image
 * attachments and final bytes. The first cases share a fixture whose Input fills in subject,
 * sender and page and whose locale is Big5, the charset label a page without a declaration ends up
 * with. One case sends its message on through PrepareForWriting, MessageWriter and
 * DotStuffingSink, which needs the page folder to exist and be entered first. The last case turns
 * on the HTML-aware mode and compares the attachments with files in a scratch folder.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/page/BuildMessage.h"
#include "support/app/SendFixture.h"
#include "app/page/InlineImages.h"
#include "app/input/WorkingFolder.h"
#include "mime/DotStuffingSink.h"
#include "mime/IdGlobal.h"
#include "mime/MessagePreparation.h"
#include "mime/MessageWriter.h"
#include "platform/StringSink.h"
#include "support/LocaleGuard.h"

namespace {

using Lines = std::vector<std::string>;

class BuildMessageTest : public ::testing::Test {
protected:
  // Leaves inlineImages at its default, so these pages get the classic rewriting, where the cid is
  // the path as the page writes it.
  SendRunInput Input(TStringList page) {
    SendRunInput input;
    input.subject = "\xb7\x73\xab\x7e";  // Big5, as typed
    input.sender = "Shop <shop@example.com>";
    input.pageLines = std::move(page);
    return input;
  }

  // Stands before extensions_ because members are built in order: the locale is already Big5 when
  // the list is made.
  LocaleGuard locale_{LocaleFromName("zh_TW.Big5")};
  TStringList extensions_ = BuildImageExtensions();
};

}  // namespace

TEST_F(BuildMessageTest, BuildsTwoTextPartsAndOneInlineImagePerReference) {
  const SendRunInput input = Input({"<html>", R"(<img src="a.jpg" alt="">)", R"(<img src="pics/b.gif" alt=""><img src="a.jpg" alt="">)"});
  const auto message = BuildMessage(input, extensions_);

  EXPECT_EQ(message->From().Address, "shop@example.com");
  EXPECT_EQ(message->From().Name, "Shop");
  EXPECT_EQ(message->Subject, input.subject);
  EXPECT_EQ(message->ContentType, "multipart/mixed");
  // Recipients are left to the caller; the test that writes the mail sets them itself.
  EXPECT_EQ(message->Recipients().Count(), 0u);
  // A line with a caught reference is put together again from its tokens, each after one blank,
  // hence the new leading blank; "<html>" has no reference and stays as it was.
  const Lines rewritten = {"<html>", R"( <img src="cid:a.jpg" alt="">)", R"( <img src="cid:pics/b.gif" alt=""><img src="cid:a.jpg" alt="">)"};
  EXPECT_EQ(message->Body().Lines(), rewritten);

  auto& parts = message->Parts();
  // Two text parts and one part for each of the three references.
  ASSERT_EQ(parts.Count(), 5u);
  auto* plain = dynamic_cast<TIdText*>(&parts[0]);
  auto* html = dynamic_cast<TIdText*>(&parts[1]);
  ASSERT_TRUE(plain && html);
  EXPECT_EQ(plain->ContentType(), "text/plain");
  EXPECT_EQ(plain->Body().Count(), 0u);
  EXPECT_EQ(html->ContentType(), "text/html; charset=Big5");  // no declaration: the code page
  EXPECT_EQ(html->Body().Lines(), rewritten);

  const Lines files = {"a.jpg", "pics/b.gif", "a.jpg"};  // a file referenced twice goes twice
  for (std::size_t i = 0; i < files.size(); ++i) {
    auto* image = dynamic_cast<TIdAttachment*>(&parts[2 + i]);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->FileName, files[i]);
    EXPECT_EQ(image->ContentType(), "image/jpeg");  // whatever the extension
    EXPECT_EQ(image->ContentDisposition(), "inline");
    // The id is the same path that follows "cid:" in the page, so pics/b.gif there finds
    // content-id pics/b.gif here.
    EXPECT_EQ(image->ExtraHeaders().Text(), "content-id: " + files[i] + "\r\n");
  }
}

TEST_F(BuildMessageTest, APageWithoutImagesKeepsBothTextPartsAndItsDeclaredCharset) {
  // The declared utf-8 has to win over the Big5 locale of the fixture.
  const SendRunInput input = Input({R"(<meta charset="utf-8">)", "<p>hi</p>"});
  const auto message = BuildMessage(input, extensions_);
  ASSERT_EQ(message->Parts().Count(), 2u);
  EXPECT_EQ(message->Parts()[1].ContentType(), "text/html; charset=utf-8");
}

TEST_F(BuildMessageTest, LeavesThePageAsItWasSoASecondRunBuildsTheSameMessage) {
  const SendRunInput input = Input({R"(<img src="a.jpg" alt="">)"});
  // A copy taken before the first build; compared afterwards, it shows any change made to the
  // input.
  const Lines page = input.pageLines.Lines();
  const auto first = BuildMessage(input, extensions_);
  const auto second = BuildMessage(input, extensions_);
  EXPECT_EQ(input.pageLines.Lines(), page);
  EXPECT_EQ(first->Body(), second->Body());
  EXPECT_EQ(first->Parts().Count(), second->Parts().Count());
}

// What the writer derives is derived afresh for every mail: the message as the run sends it,
// written twice into memory, gives the same bytes.
TEST_F(BuildMessageTest, TheSendRunMessageWrittenTwiceIntoMemoryGivesTheSameBytes) {
  // The process id keeps test processes running side by side out of each other's folder.
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("corvane-twice-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "a.jpg", std::ios::binary) << std::string(5000, '\xFF');
  SendRunInput input = Input({"<html>", R"(<img src="a.jpg" alt="">)", ".a line with a leading dot"});
  input.pageFolder = folder.string();
  // The page names a.jpg without a folder, so the name resolves only once the page folder is the
  // current one.
  const TWorkingFolder inPageFolder(input.pageFolder);
  const auto message = BuildMessage(input, extensions_);
  message->Recipients().SetAddressesText("rcpt@example.com");
  message->Date = EncodeDateTime(2026, 12, 14, 9, 30, 0);  // not the clock, which may tick between the writes

  std::string written[2];
  MessageWriter writer;
  // Message and writer are shared by both rounds while the sinks are new, so state left behind in
  // the message or the writer would show up as a difference.
  for (std::string& bytes : written) {
    PrepareForWriting(*message);
    StringSink memory;
    DotStuffingSink data(memory);
    writer.Write(*message, data);
    bytes = memory.Take();
  }
  std::filesystem::remove_all(folder);

  // In base64 the 5000 image bytes take 4 * 1667 = 6668 characters, so a mail that lost its image
  // falls short of 6000.
  EXPECT_GT(written[0].size(), 6000u);
  // SMTP doubles a dot that begins a line, since a lone dot ends the data.
  EXPECT_NE(written[0].find("\r\n..a line with a leading dot"), std::string::npos);
  EXPECT_EQ(written[0], written[1]);
}

namespace {

class BuildHtmlMessageTest : public sendtest::SendFixture {};

}  // namespace

// The HTML-aware way: one part per file, of its real type, under an RFC 2392 Content-ID, named in
// the page's charset; the writer reads the file by its absolute path.
TEST_F(BuildHtmlMessageTest, BuildsOnePartPerFileFromTheRewrittenPage) {
  LocaleGuard locale{LocaleFromName("zh_TW.Big5")};
  const std::string stamp = "\xa6\x4c\xb3\xb9.gif";  // Big5
  sendtest::WriteFile(folder_ / stamp, "GIF89a" + sendtest::ImageBytes(50, 1));
  sendtest::WriteFile(folder_ / "a.png", std::string("\x89PNG\r\n\x1a\n", 8) + sendtest::ImageBytes(50, 2));
  SendRunInput input;
  input.pageLines = {"<img src=\"" + stamp + "\">", "<img src='a.png'>\t<img src=\"a.png\">"};
  input.inlineImages = InlineImageMode::Html;
  const TWorkingFolder pageFolder(folder_.string());  // as the run enters it
  const auto message = BuildMessage(input, BuildImageExtensions());

  auto& parts = message->Parts();
  // Two text parts and two files: a.png is referenced twice but attached once, unlike in the
  // classic mode.
  ASSERT_EQ(parts.Count(), 4u);
  const auto& html = dynamic_cast<const TIdText&>(parts[1]);
  EXPECT_EQ(html.ContentType(), "text/html; charset=Big5");
  // The Big5 name takes the extended form with charset and percent signs; its second byte, 0x4C,
  // is the letter L and stays plain. The ASCII name is simply quoted.
  const struct {
    std::string type, nameParameter, file;
  } expected[] = {{"image/gif", "*=Big5''%A6L%B3%B9.gif", stamp}, {"image/png", "=\"a.png\"", "a.png"}};
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& image = dynamic_cast<const TIdAttachment&>(parts[2 + i]);
    EXPECT_EQ(image.ContentType(), expected[i].type);
    EXPECT_EQ(image.ContentDisposition(), "inline");
    EXPECT_EQ(image.NameParameter, expected[i].nameParameter);
    // Canonical on this side too, as the temporary folder may itself be reached through a link.
    EXPECT_EQ(image.FileName, std::filesystem::canonical(folder_ / expected[i].file).string());
    const std::string id = image.ExtraHeaders().HeaderValue("Content-ID");
    ASSERT_TRUE(id.starts_with("<img" + std::to_string(i + 1) + ".") && id.ends_with("@corvane>")) << id;
    // Drops the angle brackets, which belong to the header but not to the cid: address in the
    // page.
    const std::string cid = "cid:" + id.substr(1, id.size() - 2);
    EXPECT_NE(html.Body().Text().find(cid), std::string::npos) << html.Body().Text();
  }
  EXPECT_EQ(message->Body().Lines(), html.Body().Lines());
}
