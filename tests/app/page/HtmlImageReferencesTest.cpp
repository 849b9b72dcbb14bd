/*
 * Runs FindHtmlImageReferences over small pages and compares its findings with expected pairs: the
 * text as written and the URL as decoded. Find cuts each reported byte range back out of the page,
 * so a wrong offset or length shows up as a wrong string, and Same builds the expectation where
 * both halves are equal. The first table varies how an img tag is written, the second the other
 * places that load images, and the last test feeds bytes that are not UTF-8.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/page/HtmlImageReferences.h"

namespace {

using Found = std::vector<std::pair<std::string, std::string>>;  // as written, decoded

// Each reference as the page writes it (its byte range) and as decoded.
Found Find(const std::string& page) {
  Found found;
  // Starting at 0 lets the first reference stand anywhere. In <img src="logo.jpg"> the value has
  // offset 10 and length 8, so the next reference may start at 18 at the earliest.
  std::size_t previousEnd = 0;
  for (const auto& reference : FindHtmlImageReferences(page)) {
    EXPECT_GE(reference.offset, previousEnd) << "references come in page order and do not overlap";
    previousEnd = reference.offset + reference.length;
    // The range is cut from the untouched page, the URL comes from the parser: "a&amp;b.png" spans
    // 11 bytes in the page while its URL "a&b.png" has 7.
    found.emplace_back(page.substr(reference.offset, reference.length), reference.url);
  }
  return found;
}

// Expectation for URLs that decoding leaves alone; a case where the two halves differ has to spell
// out its Found.
Found Same(std::vector<std::string> urls) {
  Found found;
  for (auto& url : urls) found.emplace_back(url, url);
  return found;
}

}  // namespace

// The range covers the value without its quotes and without blanks around it: for " a.png " the
// text cut out must be "a.png". An empty expectation means that nothing at all is reported, which
// holds for an empty src too.
TEST(HtmlImageReferences, FindsImgSrcWrittenAnyWay) {
  const struct {
    const char* name;
    std::string page;
    Found found;
  } cases[] = {
      {"quote then >", R"(<img src="logo.jpg">)", Same({"logo.jpg"})},
      {"upper case", R"(<IMG SRC="LOGO.JPG" ALT="">)", Same({"LOGO.JPG"})},
      {"single quotes", "<img src='a.png'>", Same({"a.png"})},
      {"no quotes", "<img src=a.png alt=x>", Same({"a.png"})},
      {"blanks around =", "<img src = \"a.png\" >", Same({"a.png"})},
      {"blanks inside the quotes", "<img src=\" a.png \">", Same({"a.png"})},
      {"tab before src", "<img\tsrc=\"tab.gif\">", Same({"tab.gif"})},
      {"tag over three lines", "<img\n  src=\"a.png\"\n  alt=\"\">", Same({"a.png"})},
      {"value on the next line", "<img src=\n'b.png'>", Same({"b.png"})},
      {"<image> is <img>", "<image src=\"i.png\">", Same({"i.png"})},
      {"character references decoded", R"(<img src="a&amp;b.png">)", Found{{"a&amp;b.png", "a&b.png"}}},
      {"web and data URLs are found too (the caller leaves them)", R"(<img src="http://x.test/a.png"><img src="data:x">)",
       Same({"http://x.test/a.png", "data:x"})},
      {"a tag in a comment is no tag", "<!-- <img src=\"c.png\"> -->", {}},
      {"an img inside a select is dropped as by a browser", "<select><img src=\"s.png\"></select>", {}},
      {"a second src is ignored as by a browser", R"(<img src="1.png" src="2.png">)", Same({"1.png"})},
      {"an img fostered out of a table", "<table><img src=\"f.png\"><tr><td>x</td></tr></table>", Same({"f.png"})},
      {"empty src", "<img src=\"\">", {}},
      {"template content is inert", "<template><img src=\"t.png\"></template><img src=\"shown.png\">", Same({"shown.png"})},
  };
  for (const auto& c : cases) EXPECT_EQ(Find(c.page), c.found) << c.name;
}

// Findings follow the order in the page, and each mention counts: m.png stands in both srcset and
// src, so it is expected twice. In a srcset a comma at the end of a URL closes the candidate,
// while one in its middle belongs to the URL, so "x.png,y.png 2x" is one candidate.
TEST(HtmlImageReferences, FindsTheOtherPlacesThatLoadImages) {
  const struct {
    const char* name;
    std::string page;
    Found found;
  } cases[] = {
      {"srcset, three candidates", R"(<img srcset="s.png 1x, m.png 2x,l.png 3x" src="m.png">)",
       Same({"s.png", "m.png", "l.png", "m.png"})},
      {"srcset with widths and commas ending URLs", "<picture><source srcset=\"a.webp, b.webp 640w ,c.webp,\"></picture>",
       Same({"a.webp", "b.webp", "c.webp"})},
      {"a comma inside a srcset URL is part of it", R"(<img srcset="x.png,y.png 2x">)", Same({"x.png,y.png"})},
      {"background of any element", "<body background=\"bg.gif\"><table><tr><td BACKGROUND='td.jpg'>x</td></tr></table>",
       Same({"bg.gif", "td.jpg"})},
      {"input type=image, not type=text", R"(<input type="IMAGE" src="go.png"><input type="text" src="no.png">)",
       Same({"go.png"})},
      {"style url() with and without quotes", R"x(<div style="background:url(a.png); x: URL( 'b.png' ) ,url(&quot;c.png&quot;)">)x",
       Same({"a.png", "b.png", "c.png"})},
      {"style block, comments and strings skipped",
       "<style>\n.a{background-image:url(\"s1.png\")}\n/* url(no.png) */ .b{content:\"url(no2.png)\";"
       "background:url(s2.gif)} .c{mask:myurl(no3.png)}\n</style>",
       Same({"s1.png", "s2.gif"})},
      {"a style sheet decodes no references", "<style>p{background:url(a&amp;b.png)}</style>", Same({"a&amp;b.png"})},
      {"VML and markup in Outlook's conditional comments",
       "<!--[if gte mso 9]><v:rect><v:fill type=\"tile\" src=\"vml.jpg\" /></v:rect><![endif]-->"
       "<!--[if mso]></td><td background=\"cell.png\"><img src=\"o.png\"><![endif]-->",
       Same({"vml.jpg", "cell.png", "o.png"})},
      {"an element the parser rebuilds is found once", "<font style=\"background:url(f.png)\"><p>a</font><p>b",
       Same({"f.png"})},
      {"alt, title, href and data-src load nothing",
       R"(<a href="a.png" title="b.png"><img alt="c.png" data-src="d.png" src="e.png"></a>)", Same({"e.png"})},
  };
  for (const auto& c : cases) EXPECT_EQ(Find(c.page), c.found) << c.name;
}

// gumbo reads UTF-8; a Big5 page's bytes are not decoded, but every position stays a byte offset
// and its Big5 file names come back as written.
TEST(HtmlImageReferences, ReadsAPageInBig5ByteForByte) {
  const std::string name = "\xb9\xcf\xa4\xf9.png";  // 圖片.png; its second byte 0xcf is no UTF-8 continuation
  // The bytes before the reference are invalid as UTF-8, so an offset counted in decoded or
  // repaired text would drift and Find would cut out the wrong bytes. The alt text ends in 0x5c,
  // the ASCII backslash, which must not keep the quote after it from closing the value.
  const std::string page = "<p>\xa7\x41\xa6\x6e\xa1\x41\\</p>\n<img alt=\"\xb3\x5c\" src=\"" + name + "\">";
  EXPECT_EQ(Find(page), Same({name}));
}
