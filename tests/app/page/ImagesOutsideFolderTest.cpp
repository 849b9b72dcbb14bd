#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/page/ImagesOutsideFolder.h"
#include "app/page/InlineImages.h"
#include "support/app/SendFixture.h"

using namespace sendtest;

namespace {

class ImagesOutsideFolderTest : public SendFixture {
protected:
  std::vector<TOutsideImage> Find(const TStringList& page) {
    return FindImagesOutsideFolder(page, (folder_ / "news").string(), BuildImageExtensions());
  }
};

}  // namespace

// Every way a classic reference leaves the folder is named with the file that goes out; files
// inside it (through a link, too), missing files and web addresses are not, and a file named twice
// is named once.
TEST_F(ImagesOutsideFolderTest, NamesEachFileOutsideWithWhereItResolves) {
  WriteFile(folder_ / "news/logo.jpg", "inside");
  WriteFile(folder_ / "news/pics/cup.jpg", "inside");
  WriteFile(folder_ / "outside/secret.jpg", "outside");
  WriteFile(folder_ / "passwd", "root:x:0:0");
  fs::create_symlink(folder_ / "passwd", folder_ / "news/linked.jpg");
  fs::create_symlink(folder_ / "news/pics", folder_ / "news/alias");
  const std::string secret = fs::canonical(folder_ / "outside/secret.jpg").string();
  const std::string passwd = fs::canonical(folder_ / "passwd").string();

  const TStringList page{"<img src=\"logo.jpg\" > <img src=\"pics/../logo.jpg\" > <img src=\"alias/cup.jpg\" >",
                         "<img src=\"../outside/secret.jpg\" >",
                         "<img src=\"linked.jpg\" > <img src=\"gone.jpg\" > <img src=\"http://example.com/a.jpg\" >",
                         "<img src=\"" + secret + "\" >"};
  const std::vector<TOutsideImage> expected = {{2, "../outside/secret.jpg", secret}, {3, "linked.jpg", passwd}};
  EXPECT_EQ(Find(page), expected);
  EXPECT_EQ(DescribeOutsideImage(expected[1]), "line 3: linked.jpg is " + passwd);
}

TEST_F(ImagesOutsideFolderTest, AnAbsolutePathOutsideIsNamed) {
  WriteFile(folder_ / "shared/mark.gif", "outside");
  const std::string mark = fs::canonical(folder_ / "shared/mark.gif").string();
  const std::vector<TOutsideImage> expected = {{1, mark, mark}};
  EXPECT_EQ(Find(TStringList{"<p><img src=\"" + mark + "\" ></p>"}), expected);
}
