/*
 * Each table entry describes one HTML page, the image files to put beside it, the references in
 * its markup and the image parts its mail should carry. The first test writes page and images to a
 * temporary folder, mails the page with RunSend to a capture server on this machine, and hands the
 * stored mail to a Python script whose text report is searched for the expected parts. The second
 * test gives RunSend a page with one image absent and expects a refusal before anything is sent.
 * Both take their server, SMTP object, folder and event report from the shared fixture.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/app/ImageFixtures.h"
#include "support/app/SendFixture.h"
#include "app/page/InlineImages.h"
#include "app/input/MemoText.h"
#include "app/delivery/SendRun.h"
#include "smtp/IdSMTP.h"
#include "support/LocaleGuard.h"

using namespace sendtest;
using namespace imagetest;

namespace {

// The three lists differ in length on purpose. The newsletter has 11 files, 13 references and 10
// parts: repeated references share one part, and retired-header.jpg, which is on disk but never
// referenced, must not be attached.
struct Template {
  const char* page;                                        // in tests/app/pages
  // The content decides the expected type, not the extension: img/book.jpg is filled with PNG data
  // and its part is expected as image/png.
  std::vector<std::pair<std::string, std::string>> files;  // images to create: path, content
  std::vector<std::pair<std::string, std::string>> references;  // in page order: as written, file
  // Ordered by first reference in the page, so a later repeat adds nothing. The text before the
  // first blank is the type and the rest is the name.
  std::vector<std::string> parts;  // per image part in mail order: its content type and file name
};

// The second byte, 0x4c, is also the ASCII letter L, so the name mixes high and plain bytes. These
// raw bytes serve as the reference and as the name on disk, while the expected part name is the
// same two characters in UTF-8.
const std::string kStamp = "img/\xa6\x4c\xb3\xb9.png";  // 印章.png in Big5

// Three pages in the usual styles, with every image reference a browser (or Outlook) loads.
const Template kTemplates[] = {
    {"newsletter.html",
     {{"images/paper.png", Png(1)}, {"images/hero-mobile.jpg", Jpeg(2)}, {"images/logo.png", Png(3)},
      {"images/hero-bg.jpg", Jpeg(4)}, {"images/dish.jpg", Jpeg(5)}, {"images/dish@2x.jpg", Jpeg(6)},
      {"images/chef.jpg", Jpeg(7)}, {"images/corner.gif", Gif(8)}, {"images/button-book.png", Png(9)},
      {"images/icon-facebook.png", Png(10)}, {"images/retired-header.jpg", Jpeg(11)}},
     {{"images/paper.png", "images/paper.png"},            // <style>, double quotes
      {"images/hero-mobile.jpg", "images/hero-mobile.jpg"},  // <style> in a media query, no quotes
      {"images/logo.png", "images/logo.png"},                // <img> over two lines
      {"images/hero-bg.jpg", "images/hero-bg.jpg"},          // background=
      {"images/hero-bg.jpg", "images/hero-bg.jpg"},          // VML in a conditional comment
      {"images/dish.jpg", "images/dish.jpg"},                // src of an <img> over six lines
      {"images/dish.jpg", "images/dish.jpg"},                // its srcset: three candidates, one remote
      {"images/dish@2x.jpg", "images/dish@2x.jpg"},
      {"images/chef.jpg", "images/chef.jpg"},
      {"images/corner.gif", "images/corner.gif"},            // style attribute, single quotes
      {"images/button-book.png", "images/button-book.png"},
      {"images/icon-facebook.png", "images/icon-facebook.png"},
      {"images/logo.png", "images/logo.png"}},
     {"image/png paper.png", "image/jpeg hero-mobile.jpg", "image/png logo.png", "image/jpeg hero-bg.jpg",
      "image/jpeg dish.jpg", "image/jpeg dish@2x.jpg", "image/jpeg chef.jpg", "image/gif corner.gif",
      "image/png button-book.png", "image/png icon-facebook.png"}},
    {"receipt.html",
     {{"img/watermark.gif", Gif(1)}, {"img/logo.gif", Gif(2)}, {"img/book.jpg", Png(3)},
      {"img/brush-set.jpg", Jpeg(4)}, {kStamp, Png(5)}, {"img/rate.png", Png(6)}},
     {{"img/watermark.gif", "img/watermark.gif"},  // BACKGROUND='...'
      {"img/logo.gif", "img/logo.gif"},            // SRC='...'
      {"img/book.jpg", "img/book.jpg"},            // SRC=... unquoted, a PNG named .jpg
      {"img/brush-set.jpg", "img/brush-set.jpg"},  // SRC = "..."
      {"img/logo.gif", "img/logo.gif"},
      {kStamp, kStamp},                            // a Big5 file name
      {"img/rate.png", "img/rate.png"},            // <INPUT TYPE="IMAGE">
      {"img/logo.gif", "img/logo.gif"}},           // the logo a third time
     {"image/gif watermark.gif", "image/gif logo.gif", "image/png book.jpg", "image/jpeg brush-set.jpg",
      "image/png \xe5\x8d\xb0\xe7\xab\xa0.png", "image/png rate.png"}},
    {"mjml.html",
     {{"assets/ridgeline-logo.svg", Svg()}, {"assets/mountains.jpg", Jpeg(1)}, {"assets/pass-qr.png", Png(2)}},
     {{"assets/ridgeline-logo.svg", "assets/ridgeline-logo.svg"},
      {"assets/mountains.jpg", "assets/mountains.jpg"},  // v:fill in a conditional comment
      {"assets/mountains.jpg", "assets/mountains.jpg"},  // url('...') in a style attribute
      {"assets/mountains.jpg", "assets/mountains.jpg"},  // background=
      {"assets/mountains.jpg", "assets/mountains.jpg"},  // url('...') again
      {"assets/pass-qr.png", "assets/pass-qr.png"}},
     {"image/svg+xml ridgeline-logo.svg", "image/jpeg mountains.jpg", "image/png pass-qr.png"}},
};

// What check_inline_mail.py says about a stored mail.
std::string CheckMail(const fs::path& mail, const fs::path& page, const Template& t) {
  // The command goes through a shell, so each argument is in single quotes; that works as long as
  // no path or reference contains a single quote itself.
  std::string command = "/usr/bin/python3 " + std::string(CORVANE_SOURCE_DIR) + "/tests/support/check_inline_mail.py '" +
                        mail.string() + "' '" + page.string() + "' '" + page.parent_path().string() + "'";
  // References follow the three fixed arguments in pairs, repeats included, so the script gets one
  // pair for each place in the page.
  for (const auto& [written, file] : t.references) command += " '" + written + "' '" + file + "'";
  // If popen fails, the pointer is null, the loop is skipped and the empty text fails the caller's
  // search for the problems entry.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  std::string text;
  char buffer[4096];
  while (pipe && !std::feof(pipe.get())) text.append(buffer, std::fread(buffer, 1, sizeof buffer, pipe.get()));
  return text;
}

class HtmlImagesSendTest : public SendRunFixture {};

}  // namespace

TEST_F(HtmlImagesSendTest, EveryImageOfThreeTemplatePagesArrivesAndEveryCidResolves) {
  StartServer();
  for (const Template& t : kTemplates) {
    SCOPED_TRACE(t.page);
    // A folder for each page, such as "newsletter" for newsletter.html, keeps one page's images
    // from satisfying another's references.
    const fs::path folder = folder_ / fs::path(t.page).stem();
    const fs::path page = folder / t.page;
    WriteFile(page, CaptureServer::ReadFile(std::string(CORVANE_SOURCE_DIR) + "/tests/app/pages/" + t.page));
    for (const auto& [path, bytes] : t.files) WriteFile(folder / path, bytes);

    // The server runs through all three pages and its mails add up, so each run is measured
    // against the count before it.
    const std::size_t before = server_->Mails().size();
    SendRunInput input;
    input.host = "127.0.0.1";
    input.portText = std::to_string(server_->Port());
    input.addressLines = {"reader@example.com"};
    input.pageLines = LoadMemoLines(page.string());
    input.pageFolder = folder.string();
    input.inlineImages = InlineImageMode::Html;
    const SendRunResult result = RunSend(smtp_, BuildImageExtensions(), input, report_);
    // These two stop the test at once, because the check below reads the last stored mail, which
    // after a failed run would be an earlier page's or none.
    ASSERT_EQ(result.outcome, SendRunOutcome::AllSent) << testing::PrintToString(report_.events);
    ASSERT_EQ(server_->Mails().size(), before + 1);

    const std::string report = CheckMail(server_->Mails().back(), page, t);
    // The report is matched as plain text, so its spacing and key order count too.
    EXPECT_NE(report.find(R"("problems": [])"), std::string::npos) << report;
    std::size_t at = 0;
    for (const std::string& part : t.parts) {
      const std::string type = part.substr(0, part.find(' ')), name = part.substr(part.find(' ') + 1);
      const std::string described = R"("content_type": ")" + type + R"(", "filename": ")" + name +
                                    R"(", "disposition": "inline")";
      // Searching on from the previous hit makes order matter: a part reported too early is not
      // found. Starting at the hit itself is enough, since no page lists the same part twice.
      // After a miss the position stays, so the remaining parts are still checked.
      const std::size_t found = report.find(described, at);
      EXPECT_NE(found, std::string::npos) << described << " in " << report;
      if (found != std::string::npos) at = found;
    }
    // The searches above would overlook an extra part; the count catches one, such as an
    // unreferenced image or a second copy of the logo.
    EXPECT_EQ(Occurrences(report, "\"content_id\""), t.parts.size()) << report;
  }
  EXPECT_TRUE(TmpDirIsEmpty());
}

// A missing image is found before the run connects: nothing reaches the server.
TEST_F(HtmlImagesSendTest, AMissingImageStopsTheRunBeforeItConnects) {
  // The server is listening, so a run that did connect could deliver and the empty mail list
  // proves something.
  StartServer();
  WriteFile(folder_ / "a.png", Png());
  SendRunInput input;
  input.host = "127.0.0.1";
  input.portText = std::to_string(server_->Port());
  input.addressLines = {"reader@example.com"};
  input.pageLines = {"<p>", "<img src=\"a.png\"><img", "  src='b.png'>"};
  input.pageFolder = folder_.string();
  input.inlineImages = InlineImageMode::Html;
  const SendRunResult result = RunSend(smtp_, BuildImageExtensions(), input, report_);
  EXPECT_EQ(result.outcome, SendRunOutcome::BadInput);
  // The whole event list is compared, so any further event after the error would fail the test.
  EXPECT_EQ(report_.events, (Events{"count:", "error:Line 3: image file b.png does not exist"}));
  EXPECT_TRUE(server_->Mails().empty());
}
