/*
 * Checks the sink that doubles a dot at the start of a line, as SMTP needs for mail data, and
 * passes the result to the sink below it. Each table case sends a series of writes through one
 * stuffer into memory and compares all the bytes at the end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mime/DotStuffingSink.h"
#include "platform/StringSink.h"

namespace {

// One write to the stuffer: a line (with its CR LF added) or raw text.
struct Write {
  // True sends the bytes through WriteLine, false through WriteText.
  bool line;
  std::string bytes;
};

struct StuffingCase {
  const char* what;
  std::vector<Write> writes;
  std::string expected;
};

class DotStuffing : public ::testing::TestWithParam<StuffingCase> {};

TEST_P(DotStuffing, DoublesTheDotThatStartsALineAndNothingElse) {
  StringSink memory;
  // One stuffer takes all writes of a case because it must remember between calls whether a line
  // has just begun: "x\r\n", ".y", ".z\r\n" doubles the first dot and not the second.
  DotStuffingSink data(memory);
  for (const Write& write : GetParam().writes) {
    if (write.line)
      data.WriteLine(write.bytes);
    else
      data.WriteText(write.bytes);
  }
  EXPECT_EQ(memory.Text(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DotStuffing,
    ::testing::Values(
        StuffingCase{"lines", {{true, "."}, {true, "..x"}, {true, "a.b"}, {true, ""}, {true, ". dot"}},
                     "..\r\n...x\r\na.b\r\n\r\n.. dot\r\n"},
        StuffingCase{"text with several lines", {{false, ".a\r\nb.\r\n.\r\n"}}, "..a\r\nb.\r\n..\r\n"},
        StuffingCase{"a line start split between writes", {{false, "x\r\n"}, {false, ".y"}, {false, ".z\r\n"}},
                     "x\r\n..y.z\r\n"},
        StuffingCase{"a dot in mid-line after a partial write", {{false, "ab"}, {true, ".c"}}, "ab.c\r\n"},
        StuffingCase{"a bare LF starts a line too", {{false, "a\n.\r\n"}}, "a\n..\r\n"},
        StuffingCase{"a bare CR does not", {{false, "a\r.b\r\n"}}, "a\r.b\r\n"},
        StuffingCase{"a line holding a line feed", {{true, "a\n.b"}, {true, ".c"}}, "a\n..b\r\n..c\r\n"},
        StuffingCase{"empty writes change nothing", {{false, ""}, {false, ".a"}, {false, ""}, {false, ".b\r\n"}},
                     "..a.b\r\n"}),
    [](const ::testing::TestParamInfo<StuffingCase>& info) {
      std::string name;
      // GoogleTest accepts letters, digits and underscores in these names, so "a bare CR does not"
      // becomes "a_bare_CR_does_not". Two descriptions must not end up equal. The cast keeps a
      // negative char out of isalnum, where it would be undefined.
      for (const char* c = info.param.what; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return name;
    });

}  // namespace
