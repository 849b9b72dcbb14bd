#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/page/PageFindings.h"

// Local links are named as the page writes them, each <a> once: one left open is copied by the
// parser into every block after it, and must not be named again for each copy.
TEST(PageFindings, NamesEachLocalLinkOfThePageOnce) {
  const TStringList page{"<p><a href=\"prices.pdf\">prices",
                         "<p>next<div>block</div>",
                         "<a href=\"file:///c:/x.pdf\">x</a> <a href=\"https://example.com/\">web</a>",
                         "<a href=\"#top\">top</a> <a href=\"{{unsubscribe}}\">leave</a>",
                         "<img src=\"a.png\"><img src=\"b.png\" alt=\"\">"};
  const PageFindings findings = FindPageFindings(page);
  EXPECT_EQ(findings.localLinks, (std::vector<std::string>{"prices.pdf", "file:///c:/x.pdf"}));
  EXPECT_EQ(findings.imagesWithoutAlt, (std::vector<std::string>{"a.png"}));
}
