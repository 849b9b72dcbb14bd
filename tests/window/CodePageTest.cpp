#include <gtest/gtest.h>

#include <string>

#include "app/window/QtCodePage.h"

namespace {

struct RoundTrip {
  const char* codePage;
  std::string bytes;
};

// Whatever the bytes, they come back unchanged: the loaded page must reach the wire as it was.
TEST(CodePageText, EveryByteStringComesBackUnchanged) {
  std::string allBytes;
  for (int c = 1; c < 256; ++c) allBytes += static_cast<char>(c);
  const RoundTrip cases[] = {
      {"UTF-8", "plain ascii"},
      {"UTF-8", "\xe6\x96\xb0\xe5\x93\x81"},                    // valid UTF-8
      {"UTF-8", "\xb7\x73\xab\x7e \xa4"},                       // Big5 bytes on a UTF-8 system
      {"UTF-8", "\xed\xa0\x80 \xc0\xaf \xe2\x80\xa8 \xef\xb7\x90"},  // surrogate, overlong, U+2028, U+FDD0
      {"UTF-8", "\xe6\x96"},                                    // cut in the middle of a character
      {"Big5", "\xb7\x73\xab\x7e\xa4\x57\xa5\xab"},               // valid Big5
      {"Big5", "\xc9\x4a\xa4\x61 \xa4"},                          // a duplicate character and a lone lead byte
      {"Shift_JIS", "\x83\x65\x83\x58\x83\x67 \\ ~ \x81"},
      {"ISO-8859-1", "caf\xe9"},
      {"no-such-code-page", "\xb7\x73 ascii"},
      {"UTF-8", allBytes},
      {"Big5", allBytes},
      {"Shift_JIS", allBytes},
      {"EUC-JP", allBytes},
      {"GB2312", allBytes},
  };
  for (const auto& [codePage, bytes] : cases)
    EXPECT_EQ(QStringToCodePage(CodePageToQString(bytes, codePage), codePage), bytes) << codePage;
}

TEST(CodePageText, DecodesTheCodePageAndEscapesWhatItCannot) {
  EXPECT_EQ(CodePageToQString("\xb7\x73\xab\x7e", "Big5"), QString::fromUtf8("新品"));
  EXPECT_EQ(CodePageToQString("\xe6\x96\xb0", "UTF-8"), QString::fromUtf8("新"));
  QString escaped = CodePageToQString("a\xb7\x73", "UTF-8");
  ASSERT_EQ(escaped.size(), 3);
  EXPECT_EQ(escaped[0], QChar(u'a'));
  EXPECT_EQ(escaped[1].unicode(), 0xDCB7);
  EXPECT_EQ(escaped[2], QChar(u's'));
  // A text box would turn a line separator into a line break; it travels as its bytes instead.
  EXPECT_FALSE(CodePageToQString("\xe2\x80\xa8", "UTF-8").contains(QChar::LineSeparator));
}

TEST(CodePageText, TypedTextBecomesTheCodePagesBytes) {
  EXPECT_EQ(QStringToCodePage(QString::fromUtf8("新品"), "Big5"), "\xb7\x73\xab\x7e");
  EXPECT_EQ(QStringToCodePage(QString::fromUtf8("新品"), "UTF-8"), "\xe6\x96\xb0\xe5\x93\x81");
  EXPECT_EQ(QStringToCodePage(QString::fromUtf8("x😀y"), "UTF-8"), "x\xf0\x9f\x98\x80y");
  // What the code page cannot hold becomes "?", one per character.
  EXPECT_EQ(QStringToCodePage(QString::fromUtf8("a😀é"), "Big5"), "a??");
}

}  // namespace
