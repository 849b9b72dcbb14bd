/*
 * Checks the small helpers behind image handling: whether a path has an image extension, which
 * type the first bytes show, whether a URL means a local file, and how an attachment's file name
 * is written into a header parameter.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/app/ImageFixtures.h"
#include "app/page/AttachmentName.h"
#include "app/page/ImageType.h"
#include "app/page/ImageUrl.h"

using namespace imagetest;

TEST(ImageType, KnowsTheSevenExtensionsInAnyCase) {
  for (const char* path : {"a.jpg", "a.JPEG", "dir/a.Gif", "a.bmp", "a.png", "a.webp", "a.SVG", "a.b.png"})
    EXPECT_TRUE(HasImageExtension(path)) << path;
  // Only the end of the last path component counts, so "dir.png/a" fails, as does "png", which has
  // no full stop.
  for (const char* path : {"a.jpe", "a.tif", "a.png.txt", "png", "a.png/", "dir.png/a", "a.", ""})
    EXPECT_FALSE(HasImageExtension(path)) << path;
}

// File names play no part here; input that is too short or merely starts alike must give no type.
TEST(ImageType, TakesTheTypeFromTheFirstBytes) {
  const struct {
    std::string bytes;
    std::optional<std::string> type;
  } cases[] = {
      {Jpeg(), "image/jpeg"},
      {Png(), "image/png"},
      {Gif(), "image/gif"},
      {"GIF87a", "image/gif"},
      {Webp(), "image/webp"},
      {Bmp(), "image/bmp"},
      {Svg(), "image/svg+xml"},
      {"\xef\xbb\xbf  <svg viewBox=\"0 0 1 1\"></svg>", "image/svg+xml"},
      {"<!DOCTYPE html><html><body>404</body></html>", std::nullopt},
      {"BMW 320d for sale, see the picture", std::nullopt},  // "BM" alone is no bitmap
      {std::string("RIFF\x10\x00\x00\x00WAVEfmt ", 16), std::nullopt},
      {"\x89PNG", std::nullopt},  // cut short
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(SniffImageType(c.bytes), c.type) << c.bytes;
}

TEST(ImageUrl, TellsLocalFilesFromWhatTheRecipientFetches) {
  for (const char* url : {"a.png", "pics/a.png", "./a.png", "../a.png", "/srv/a.png", "a.png?v=2", "my%20logo.png"})
    EXPECT_TRUE(IsLocalUrl(url)) << url;
  // A file: URL is not treated as local although it names a path on disk.
  for (const char* url : {"http://x.test/a.png", "HTTPS://x.test/a.png", "data:image/png;base64,AAAA",
                          "cid:img1@x", "//cdn.test/a.png", "#top", "", "file:///tmp/a.png"})
    EXPECT_FALSE(IsLocalUrl(url)) << url;
  EXPECT_EQ(LocalUrlPath("a.png?v=2#x"), "a.png");
  EXPECT_EQ(PercentDecoded("my%20logo%2Epng"), "my logo.png");
  // "%.p" is no pair of hex digits, and one bad escape voids the whole result instead of being
  // kept as written.
  EXPECT_EQ(PercentDecoded("100%.png"), std::nullopt);
}

// The result starts with "=" or "*=", ready to follow the parameter's name. The encoded form
// states the charset exactly as passed in and escapes the name's bytes unconverted, so 0xb9
// becomes %B9; a blank turns into %20 there but stays a blank inside quotes.
TEST(AttachmentName, QuotesAsciiAndEncodesEverythingElseAsRfc2231) {
  EXPECT_EQ(FileNameParameter("logo.png", "UTF-8"), "=\"logo.png\"");
  EXPECT_EQ(FileNameParameter("my logo.png", "UTF-8"), "=\"my logo.png\"");
  EXPECT_EQ(FileNameParameter("\xb9\xcf\xa4\xf9.png", "Big5"), "*=Big5''%B9%CF%A4%F9.png");
  EXPECT_EQ(FileNameParameter("caf\xc3\xa9 menu.png", "utf-8"), "*=utf-8''caf%C3%A9%20menu.png");
  EXPECT_EQ(FileNameParameter("a\"b.png", "UTF-8"), "*=UTF-8''a%22b.png");  // no quote inside quotes
  EXPECT_EQ(FileNameParameter("50%*'.png", "UTF-8"), "=\"50%*'.png\"");
}
