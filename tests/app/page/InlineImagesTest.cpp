#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/page/InlineImages.h"
#include "app/page/LineSplitter.h"
#include "support/LocaleGuard.h"

namespace {

using Lines = std::vector<std::string>;

// Big5 is the code page the pages are written in; nothing below relies on it but the test that says so.
class InlineImages : public ::testing::Test {
protected:
  std::string Rewrite(std::string_view line) { return RewriteLine(line, extensions_, imageFiles_); }

  LocaleGuard locale_{LocaleFromName("zh_TW.Big5")};
  TStringList extensions_ = BuildImageExtensions();
  TStringList imageFiles_;
};

}  // namespace

TEST(ImageExtensions, HoldsTheFourExtensionsSorted) {
  EXPECT_EQ(BuildImageExtensions().Lines(), (Lines{".bmp", ".gif", ".jpeg", ".jpg"}));
}

TEST(SplitLineTokens, SplitsAtBlanksOutsideQuotes) {
  const struct {
    std::string line;
    std::vector<std::string_view> tokens;
  } cases[] = {
      {"", {}},
      {"  \r\n ", {}},
      {"  a  b\r\nc ", {"a", "b", "c"}},
      {"\ta\tb", {"\ta\tb"}},  // a tab is no separator
      {R"(alt="two words" x)", {R"(alt="two words")", "x"}},
      {R"(a"b c"d e)", {R"(a"b c"d)", "e"}},
      {R"(alt="it's" src="a.jpg")", {R"(alt="it's")", R"(src="a.jpg")"}},  // ' is ordinary inside "..."
      {R"(t='say "hi"' u)", {R"(t='say "hi"')", "u"}},                    // " is ordinary inside '...'
      {R"(don't split "this)", {R"(don't split "this)"}},                  // an open quote runs to the end
  };
  for (const auto& c : cases) EXPECT_EQ(SplitLineTokens(c.line), c.tokens) << c.line;
}

TEST_F(InlineImages, RewritesImageReferencesAndCollectsTheirFiles) {
  const struct {
    std::string line;
    std::string rewritten;
    Lines files;
  } cases[] = {
      {R"(    <p align="center"><img border="0" src="t6.jpg" width="139" height="185"></p>)",
       R"( <p align="center"><img border="0" src="cid:t6.jpg" width="139" height="185"></p>)", {"t6.jpg"}},
      {R"(<img src="pics\Logo.GIF">)", R"(<img src="pics\Logo.GIF">)", {}},  // path ends in .gif"
      {R"(<img src="C:\pics\a.gif" >)", R"( <img src="cid:\pics\a.gif" >)", {R"(\pics\a.gif)"}},
      // the attribute name: lower case "src" anywhere in the token, and the whole token is replaced
      {R"(<img SRC="a.jpg" >)", R"(<img SRC="a.jpg" >)", {}},
      {R"(<img data-src="a.jpg" >)", R"( <img src="cid:a.jpg" >)", {"a.jpg"}},
      {R"(<img   xsrc="a.jpg">x)", R"(<img   xsrc="a.jpg">x)", {}},
      {R"(<img   xsrc="a.jpg" >)", R"( <img src="cid:a.jpg" >)", {"a.jpg"}},
      // the value: double quotes only, and one of the four extensions in any case
      {R"(<img src='a.jpg' >)", R"(<img src='a.jpg' >)", {}},
      {R"(src="photo.JPG")", R"( src="cid:photo.JPG")", {"photo.JPG"}},
      {R"(src="a.jpeg" src="b.Bmp" src="c.gif")", R"( src="cid:a.jpeg" src="cid:b.Bmp" src="cid:c.gif")",
       {"a.jpeg", "b.Bmp", "c.gif"}},
      {R"(src="a.png" src="a.jpe" src="a.jpg\x" src="a.jpgx")",
       R"(src="a.png" src="a.jpe" src="a.jpg\x" src="a.jpgx")", {}},
      {R"(src="a b.jpg")", R"( src="cid:a b.jpg")", {"a b.jpg"}},
      {R"(src="a.jpg"  src="a.jpg")", R"( src="cid:a.jpg" src="cid:a.jpg")", {"a.jpg", "a.jpg"}},
      {R"(src="cid:a.jpg")", R"( src="cid:a.jpg")", {"a.jpg"}},  // after the first colon
      {R"(src=".jpg")", R"( src="cid:.jpg")", {".jpg"}},
      {R"(src="" src=" src "src")", R"(src="" src=" src "src")", {}},
      // a tab before the token does not shift the cut
      {"\tsrc=\"a.jpg\"", R"( src="cid:a.jpg")", {"a.jpg"}},
      {"<td>\t<img border=0\tsrc=\"a.jpg\"\t>", "<td>\t<img border=0\tsrc=\"a.jpg\"\t>", {}},  // ends in >
      // quotes: an apostrophe inside a double-quoted value closes nothing
      {R"(<img alt="it's" src="a.jpg" >)", R"( <img alt="it's" src="cid:a.jpg" >)", {"a.jpg"}},
      {R"(<p>don't <img src="a.jpg" >)", R"(<p>don't <img src="a.jpg" >)", {}},  // a stray ' joins the rest
      // web addresses stay, and do not mark the line
      {R"(<img src="http://example.com/a.jpg" >)", R"(<img src="http://example.com/a.jpg" >)", {}},
      {R"(<img  src="//cdn.example/a.gif" >)", R"(<img  src="//cdn.example/a.gif" >)", {}},
      {R"(<img src="https://example.com/a.jpg">  <img src="b.jpg" >)",
       R"( <img src="https://example.com/a.jpg"> <img src="cid:b.jpg" >)", {"b.jpg"}},
  };
  for (const auto& c : cases) {
    imageFiles_.Clear();
    EXPECT_EQ(Rewrite(c.line), c.rewritten) << c.line;
    EXPECT_EQ(imageFiles_.Lines(), c.files) << c.line;
  }
}

TEST_F(InlineImages, ALineWithoutAReferenceComesBackByteForByte) {
  const std::string lines[] = {
      "",
      "    ",
      "  <p>  two   blanks\t\tand tabs  </p>  ",
      "a\rb\nc\r\n",
      std::string(" a\0b  c", 8),
      "\xA4\xA4\xA4\xE5 <img src=\"http://example.com/a.jpg\" >  ",
      "src=\"a.jpg",  // no character after the path to cut
  };
  for (const auto& line : lines) {
    EXPECT_EQ(Rewrite(line), line) << testing::PrintToString(line);
    EXPECT_TRUE(imageFiles_.Empty()) << testing::PrintToString(line);
  }
}

TEST_F(InlineImages, AppendsAcrossLinesInOrder) {
  imageFiles_.Add("first.gif");
  Rewrite(R"(<img src="b.jpg" > <img src="c.bmp" >)");
  Rewrite("<p>no image</p>");
  Rewrite(R"(<img src="a.jpg" >)");
  EXPECT_EQ(imageFiles_.Lines(), (Lines{"first.gif", "b.jpg", "c.bmp", "a.jpg"}));
}

TEST_F(InlineImages, NeverTakesTheSecondByteOfADoubleByteCharacterForAFullStop) {
  // 0xB9 0xCF is a Big5 character; 0xA4 '.' is a lead byte whose second byte happens to be a full stop.
  EXPECT_EQ(Rewrite("src=\"\xB9\xCF.jpg\""), " src=\"cid:\xB9\xCF.jpg\"");
  EXPECT_EQ(Rewrite("src=\"\xA4.jpg\""), "src=\"\xA4.jpg\"");
  EXPECT_EQ(imageFiles_.Lines(), Lines{"\xB9\xCF.jpg"});

  LocaleGuard singleByte(LocaleFromName("en_US.ISO-8859-1"));
  EXPECT_EQ(Rewrite("src=\"\xA4.jpg\""), " src=\"cid:\xA4.jpg\"");
}
