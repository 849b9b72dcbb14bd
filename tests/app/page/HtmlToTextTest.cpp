#include <gtest/gtest.h>

#include <string>

#include "app/page/HtmlToText.h"
#include "app/input/MemoText.h"
#include "app/page/PageCharset.h"
#include "support/LocaleGuard.h"

namespace {

std::string Fixture(const std::string& name) { return std::string(CORVANE_SOURCE_DIR) + "/tests/app/fixtures/text/" + name; }

std::string Joined(const TStringList& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Real-world pages and the text a person would write for them: a UTF-8 newsletter in layout tables
// (hidden preheader, logo and banner alt texts, nested list, price table, links, entities, style and
// script), a page of the rarer blocks (blockquote, ordered list, pre, definition list, bare and
// broken references, links without text or address), and a Big5 shop page whose references to
// characters Big5 lacks stay as written.
TEST(HtmlToText, PagesReadAsAPersonWouldWriteThem) {
  LocaleGuard utf8{LocaleFromName("en_US.UTF-8")};
  for (const std::string page : {"newsletter", "notes", "big5-shop"}) {
    const TStringList html = LoadMemoLines(Fixture(page + ".html"));
    EXPECT_EQ(Joined(HtmlToText(html, PageCharset(html))), Joined(LoadMemoLines(Fixture(page + ".txt")))) << page;
  }
}

TEST(HtmlToText, BlocksLineBreaksAndBlanks) {
  const struct {
    std::vector<std::string> page;
    std::string text;
  } cases[] = {
      {{"<p>one</p><p>two</p>"}, "one\n\ntwo\n"},
      {{"a<br>b<br><br>c"}, "a\nb\n\nc\n"},
      {{"<div>a</div><div>b</div>"}, "a\nb\n"},
      {{"<p>", "  spread", "  over   lines ", "</p>"}, "spread over lines\n"},
      {{"<p><br>x</p>"}, "x\n"},
      {{"<table><tr><td></td><td>only</td><td> </td></tr></table>"}, "only\n"},
      {{"<p>a<span style=\"display: none\">hidden</span>b</p>"}, "ab\n"},
      {{""}, ""},
  };
  for (const auto& c : cases) {
    TStringList page;
    for (const auto& line : c.page) page.Add(line);
    EXPECT_EQ(Joined(HtmlToText(page, "utf-8")), c.text) << c.page.front();
  }
}

}  // namespace
