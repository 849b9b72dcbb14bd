/*
 * Writes image files into a scratch folder, has InlineHtmlImages rewrite a page that names them,
 * and compares the result with the same page holding cid: URLs. One template serves as both input
 * and expectation: Fill expands it with the plain URLs, and again with the content ids the
 * rewriting returned. Check covers pages that succeed and Failure returns the message of those
 * that are refused. The files must exist before either is called, since the rewriting looks them
 * up on disk.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/app/ImageFixtures.h"
#include "support/app/SendFixture.h"
#include "app/page/HtmlImages.h"
#include "platform/Exception.h"

using namespace sendtest;
using namespace imagetest;

namespace {

using Lines = std::vector<std::string>;

// A page written as a template: [[URL|N]] is a reference, written URL, that has to become the
// cid: URL of the N-th image part; everything else has to stay byte for byte.
class HtmlImagesTest : public SendFixture {
protected:
  fs::path Page() const { return folder_ / "page"; }

  // Without images each marker becomes its URL, which gives the input page; with images it becomes
  // the cid: URL of its part, which gives the expected page. So [[pics/b.jpg|2]] turns into
  // pics/b.jpg or into "cid:" plus the content id of the second part.
  static TStringList Fill(const Lines& lines, const std::vector<TInlineImage>* images) {
    // The URL group stops at "|" or "]", so a template URL can hold neither of them.
    static const std::regex marker(R"(\[\[([^|\]]*)\|(\d+)\]\])");
    TStringList filled;
    for (const std::string& line : lines) {
      std::string out;
      // End of the last marker handled; text between two markers is copied from here, so blanks
      // and tabs reach both pages unchanged.
      std::size_t copied = 0;
      for (std::sregex_iterator it(line.begin(), line.end(), marker), end; it != end; ++it) {
        out += line.substr(copied, it->position() - copied);
        const std::size_t n = std::stoul((*it)[2]);
        // Parts count from 1, hence n - 1. A number beyond the returned parts becomes text such as
        // "<no part 7>", so the page comparison fails readably instead of reading past the vector.
        out += images ? (n <= images->size() ? "cid:" + (*images)[n - 1].contentId : "<no part " + std::to_string(n) + ">")
                      : (*it)[1].str();
        copied = it->position() + it->length();
      }
      // Adds what follows the last marker; in a line without markers copied is still 0 and the
      // whole line goes through.
      filled.Add(out + line.substr(copied));
    }
    return filled;
  }

  // Rewrites the template's page and checks the result against it; returns the parts.
  std::vector<TInlineImage> Check(const Lines& lines, std::size_t images, bool allowOutside = false) {
    const THtmlInlinedPage result = InlineHtmlImages(Fill(lines, nullptr), Page().string(), allowOutside);
    EXPECT_EQ(result.images.size(), images);
    // The expectation can only be built after the rewriting, because the content ids are not known
    // beforehand.
    EXPECT_EQ(result.lines.Lines(), Fill(lines, &result.images).Lines());
    return result.images;
  }

  // The message the rewriting fails with.
  std::string Failure(const Lines& lines, bool allowOutside = false) {
    try {
      InlineHtmlImages(Fill(lines, nullptr), Page().string(), allowOutside);
    } catch (const Exception& failure) {
      // Only Exception is caught; anything else thrown reaches the test framework and fails the
      // test.
      return failure.Message();
    }
    return "(no failure)";
  }
};

}  // namespace

TEST_F(HtmlImagesTest, ChangesOnlyTheBytesOfEachReference) {
  WriteFile(Page() / "a.png", Png());
  WriteFile(Page() / "pics" / "b.jpg", Jpeg());
  WriteFile(Page() / "s.gif", Gif());
  WriteFile(Page() / "m.webp", Webp());
  WriteFile(Page() / "l.bmp", Bmp());
  WriteFile(Page() / "bg.svg", Svg());
  // The markers fix the numbering: a.png first appears in a CSS comment, which does not count, so
  // pics/b.jpg is part 2 and a.png part 3. "./a.png" carries 3 as well, since another spelling of
  // the same file must not make a new part.
  const Lines page = {
      "<!DOCTYPE html>",
      "<html><head><style>",
      "  body  { background : url( [[bg.svg|1]] ) }\t/* url(a.png) */",
      "  .hero { background-image:url('[[pics/b.jpg|2]]') }",
      "</style></head>",
      "<body   background=\"[[a.png|3]]\">",
      "<pre>\t keep   these\t\tblanks  <img src=\"[[a.png|3]]\">   </pre>",
      "<IMG SRC='[[pics/b.jpg|2]]' ALT='upper case, single quotes'>",
      "<img\tsrc=\"[[s.gif|4]]\">  <img src = [[m.webp|5]] alt=x>",
      "<img",
      "    srcset=\"[[s.gif|4]] 1x,  [[m.webp|5]] 2x,[[l.bmp|6]] 3x\"",
      "    src=\"[[./a.png|3]]\"",
      "    alt=\"three lines\">",
      "<div style=\"background:url([[a.png|3]]);border:url(&quot;[[pics/b.jpg|2]]&quot;)\">x</div>",
      "<input type=image src=\"[[l.bmp|6]]\">",
      "",
      "</body></html>",
  };
  const auto images = Check(page, 6);
  // Numbered in the order the page first names them.
  const char* types[] = {"image/svg+xml", "image/jpeg", "image/png", "image/gif", "image/webp", "image/bmp"};
  const char* names[] = {"bg.svg", "b.jpg", "a.png", "s.gif", "m.webp", "l.bmp"};
  const std::regex contentId(R"(img[1-6]\.[0-9a-f]{4}@corvane)");
  for (std::size_t i = 0; i < images.size(); ++i) {
    EXPECT_EQ(images[i].contentType, types[i]);
    EXPECT_EQ(images[i].name, names[i]);
    EXPECT_TRUE(std::regex_match(images[i].contentId, contentId)) << images[i].contentId;
    EXPECT_TRUE(fs::path(images[i].file).is_absolute());
    // A part's name drops the folder, so the second file, named b.jpg, has to be read back from
    // pics/b.jpg.
    EXPECT_EQ(CaptureServer::ReadFile(images[i].file), CaptureServer::ReadFile(Page() / (i == 1 ? "pics/b.jpg" : names[i])));
  }
}

TEST_F(HtmlImagesTest, AttachesAFileReferencedThreeTimesOnceAndTypesItByItsContent) {
  WriteFile(Page() / "photo.jpg", Png());  // a PNG under a JPEG name
  const auto images = Check({"<img src=\"[[photo.jpg|1]]\"><img src=\"[[photo.jpg|1]]\">",
                             "<table><tr><td background=\"[[./photo.jpg|1]]\">x</td></tr></table>"},
                            1);
  EXPECT_EQ(images[0].contentType, "image/png");
}

TEST_F(HtmlImagesTest, LeavesWhatIsNoLocalImageAsItIs) {
  // The file exists, so it is left alone for not being an image and not for being missing.
  WriteFile(Page() / "notes.txt", "text");
  // No line has a marker, so Check demands an identical page and no parts. The gone.png names have
  // no file behind them: taking one for a reference would make the rewriting fail.
  const Lines page = {
      R"(<img src="http://x.test/a.png"><img src="HTTPS://x.test/b.jpg"><img src="//cdn.test/c.gif">)",
      R"(<img src="data:image/png;base64,iVBORw0KGgo="><img src="cid:mine@x.test"><img src="">)",
      R"(<a href="a.png">link</a><img data-src="gone.png" alt="gone.png"><img src="notes.txt">)",
      R"(<!-- <img src="in-a-comment.png"> -->)",
  };
  Check(page, 0);
}

TEST_F(HtmlImagesTest, FindsFilesByTheirBig5AndEscapedNames) {
  const std::string big5 = "\xb9\xcf\xa4\xf9.png";  // 圖片.png in Big5
  WriteFile(Page() / big5, Png(7));
  WriteFile(Page() / "my logo.gif", Gif(8));
  // The second URL reaches its file only after "?v=3" is dropped and "%20" becomes a blank.
  const auto images = Check({"<meta charset=\"big5\"><p>\xa7\x41\xa6\x6e</p><img src=\"[[" + big5 + "|1]]\">",
                             "<img src=\"[[my%20logo.gif?v=3|2]]\">"},
                            2);
  EXPECT_EQ(images[0].name, big5);
  EXPECT_EQ(images[1].name, "my logo.gif");
  // The cast matters where char is signed: byte 0xb9 would then be negative and pass the
  // comparison.
  for (const auto& image : images)
    for (const char c : image.contentId) EXPECT_LT(static_cast<unsigned char>(c), 0x80u) << image.contentId;
}

TEST_F(HtmlImagesTest, RefusesWhatCannotBeSentNamingLineAndFile) {
  WriteFile(Page() / "in.png", Png());
  WriteFile(folder_ / "secret.png", Png(9));
  WriteFile(Page() / "fake.png", "<html>not found</html>");
  fs::create_directories(Page() / "folder.png");
  // The link itself lies in the page's folder, but its target does not, and the target decides.
  fs::create_symlink(folder_ / "secret.png", Page() / "link.png");
  const std::string outside = (folder_ / "secret.png").string();
  const struct {
    Lines page;
    std::string failure;
  } cases[] = {
      {{"<p>", "<img src=\"gone.png\">"}, "Line 2: image file gone.png does not exist"},
      {{"<img", "  src='in.png'><img", "src=\"sub/gone.jpg\">"}, "Line 3: image file sub/gone.jpg does not exist"},
      {{"<img src=\"../secret.png\">"}, "Line 1: image file ../secret.png lies outside the page's folder"},
      {{"<img src=\"" + outside + "\">"}, "Line 1: image file " + outside + " lies outside the page's folder"},
      {{"<div style=\"background:url(link.png)\">"}, "Line 1: image file link.png lies outside the page's folder"},
      {{"<img srcset=\"in.png 1x, fake.png 2x\">"}, "Line 1: fake.png is not a JPEG, GIF, BMP, PNG, WebP or SVG image"},
      {{"", "", "<img src=\"folder.png\">"}, "Line 3: folder.png is not a JPEG, GIF, BMP, PNG, WebP or SVG image"},
  };
  for (const auto& c : cases) EXPECT_EQ(Failure(c.page), c.failure);
}

TEST_F(HtmlImagesTest, SendsImagesOutsideThePageFolderOnlyWhenAllowed) {
  WriteFile(folder_ / "shared" / "logo.png", Png());
  fs::create_directories(Page());
  fs::create_symlink(folder_ / "shared" / "logo.png", Page() / "link.png");
  // Both references carry number 1: the link and the direct path resolve to one file, which is
  // attached once, under the target's name rather than link.png.
  const Lines page = {"<img src=\"[[../shared/logo.png|1]]\"><img src=\"[[link.png|1]]\">"};
  const auto images = Check(page, 1, true);
  EXPECT_EQ(images[0].file, fs::canonical(folder_ / "shared" / "logo.png").string());
  EXPECT_EQ(images[0].name, "logo.png");
  // Inside the folder, ".." that stays inside is no way out.
  WriteFile(Page() / "a.png", Png());
  // No pics folder is created in this test, yet the path must still resolve to a.png.
  Check({"<img src=\"[[pics/../a.png|1]]\">"}, 1);
}
