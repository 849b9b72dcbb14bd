#include <gtest/gtest.h>

#include <string>

#include "app/page/AttachedFiles.h"

namespace {

struct TypeCase {
  std::string bytes;
  std::string type;
};

}  // namespace

// The type comes from what the file holds; text gets its charset, and anything libmagic cannot
// tell (or nothing at all) is an octet stream.
TEST(AttachedFilesTest, TheMediaTypeComesFromTheContent) {
  const TypeCase cases[] = {
      {"%PDF-1.4\n%%EOF\n", "application/pdf"},
      {std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1\x08\x06\0\0\0", 29), "image/png"},
      {std::string("GIF89a\1\0\1\0", 10), "image/gif"},
      {"plain words\n", "text/plain; charset=us-ascii"},
      {"M\xc3\xa4rz\n", "text/plain; charset=utf-8"},
      {"", "application/octet-stream"},
  };
  for (const TypeCase& c : cases) EXPECT_EQ(MediaTypeOfContent(c.bytes), c.type) << c.bytes;
}
