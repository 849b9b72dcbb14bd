#include <gtest/gtest.h>

#include <string>

#include "app/page/UnmappableCharacters.h"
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

// The box before a run names the characters the conversion sends as "?", and only those. The
// window's texts are characters, so the code page is asked about them: a Big5 "é" and a Latin-1
// "Š" or "ť" are named though their UTF-8 bytes read as the code page's own text (C3 A9 is Big5's
// 矇, C5 A0 is Latin-1's "Å" and a no-break space), which a check of bytes could not tell.
TEST(CodePageText, TheCharactersNamedUnwritableAreThoseSentAsQuestionMarks) {
  const struct {
    const char* codePage;
    QString text;
    std::u32string named;
  } cases[] = {
      {"Big5", QString::fromUtf8("新品 é ☺ 😀 ☺"), U"é☺😀"},
      {"ISO-8859-1", QString::fromUtf8("Šťastný café €"), U"Šť€"},
      {"UTF-8", QString::fromUtf8("新品 é 😀"), U""},
      {"Big5", CodePageToQString("\xb7\x73 \xa4", "Big5"), U""},  // a lone lead byte goes out as it was loaded
      {"no-such-code-page", QString::fromUtf8("a é"), U"é"},      // nothing but ASCII can be written
  };
  for (const auto& [codePage, text, named] : cases) {
    const std::vector<char32_t> found = CodePageCharacters(codePage).Unwritable(TextCharacters(text));
    EXPECT_EQ(std::u32string(found.begin(), found.end()), named) << codePage << " " << text.toStdString();
    QString replaced = text;
    for (const char32_t c : found) replaced.replace(QString::fromUcs4(&c, 1), "?");
    EXPECT_EQ(QStringToCodePage(text, codePage), QStringToCodePage(replaced, codePage)) << codePage;
    EXPECT_TRUE(CodePageCharacters(codePage).Unwritable(TextCharacters(replaced)).empty()) << codePage;
  }
}

}  // namespace
