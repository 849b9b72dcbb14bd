#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/app/ImageFixtures.h"
#include "support/app/SendFixture.h"
#include "app/page/InlineImages.h"
#include "app/input/MemoText.h"
#include "app/page/MissedImages.h"
#include "support/LocaleGuard.h"

using namespace sendtest;
using namespace imagetest;

namespace {

class MissedImagesTest : public SendFixture {
protected:
  // The fixture page copied into the scratch folder with the files it names, but gone.jpg.
  TStringList FixturePage() {
    for (const char* name : {"caught.jpg", "logo.jpg", "upper.gif", "single.jpg", "spaced.jpg", "wide.png", "bg.jpg",
                             "tabbed.jpg", "next.jpg", "apostrophe.jpg", "tab-in-tag.jpg"})
      WriteFile(folder_ / name, Jpeg());
    WriteFile(folder_ / "notes.txt", "not an image");
    return LoadMemoLines(std::string(CORVANE_SOURCE_DIR) + "/tests/app/pages/classic-misses.html");
  }

  LocaleGuard locale_{LocaleFromName("en_US.UTF-8")};
};

}  // namespace

// Each line of the fixture shows one way a page names an image; the classic rules serve only
// caught.jpg on lines 2 and 7, tabbed.jpg (a tab before src on a line of its own) and apostrophe.jpg,
// and nothing that is remote, missing or no image is listed.
TEST_F(MissedImagesTest, ListsExactlyTheLocalImagesTheClassicRulesMiss) {
  const std::vector<TMissedImage> expected = {
      {3, "logo.jpg"},      // quote directly followed by ">"
      {4, "upper.gif"},     // SRC=
      {5, "single.jpg"},    // single quotes
      {6, "spaced.jpg"},    // blanks around "="
      {7, "wide.png"},      // srcset, and a PNG
      {7, "caught.jpg"},    // the srcset candidate, though src on the same line is caught
      {8, "bg.jpg"},        // background=
      {9, "bg.jpg"},        // CSS url()
      {14, "next.jpg"},     // the value on the line after src=
      {16, "tab-in-tag.jpg"},  // attached, but its token "<img<tab>src=..." would lose the "<img"
  };
  EXPECT_EQ(FindMissedImages(FixturePage(), folder_.string(), BuildImageExtensions()), expected);
}

TEST_F(MissedImagesTest, NothingIsListedForAPageTheClassicRulesServeWell) {
  WriteFile(folder_ / "a.jpg", Jpeg());
  const TStringList page = {"<p><img src=\"a.jpg\" alt=\"\"></p>", "<p>no images <b>here</b></p>",
                            "<img src=\"http://x.test/b.jpg\">"};
  EXPECT_TRUE(FindMissedImages(page, folder_.string(), BuildImageExtensions()).empty());
  EXPECT_EQ(DescribeMissedImage({12, "pics/logo.png"}), "line 12: pics/logo.png");
}
