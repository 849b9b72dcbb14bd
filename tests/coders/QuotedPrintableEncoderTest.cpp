/*
 * Checks the quoted-printable encoder against written-out texts, then with random lines that the
 * strict decoder in rfc2045 must turn back into their source. Input passes from the buffer into
 * PendingLine, which holds the unfinished line between buffers, so a line may be longer than the
 * buffer; EndInput puts out the rest. Long lines are cut with "=" and CR LF, and a dot that such a
 * cut brings to the front of a line is escaped. The decoder does not look at dots, so
 * DotAfterSoftBreak does that separately.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "coders/IdCoderText.h"
#include "coders/Rfc2045Decoder.h"

namespace {

// The letter "a" needs no escape, so one input character is one output character and line lengths
// can be counted directly.
std::string Letters(std::size_t count) { return std::string(count, 'a'); }

// `count` soft-broken lines of 75 letters each.
std::string SoftLines(std::size_t count) {
  // 75 letters and the "=" make 76 characters, the longest line the decoder accepts.
  std::string lines;
  for (std::size_t i = 0; i < count; ++i) lines += Letters(75) + "=\r\n";
  return lines;
}

std::vector<std::string_view> OutputLines(std::string_view encoded) {
  std::vector<std::string_view> lines;
  // The "<=" gives text that ends in CR LF a last, empty line: "a\r\n" yields "a" and "". Without
  // a further CR LF, start moves past the size and the loop ends. The lines are views into the
  // encoded text, which must outlive them.
  for (std::size_t start = 0; start <= encoded.size();) {
    std::size_t end = encoded.find("\r\n", start);
    if (end == std::string_view::npos) end = encoded.size();
    lines.push_back(encoded.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// Whether a line that follows a soft line break begins with ".", which SMTP would strip.
bool DotAfterSoftBreak(std::string_view encoded) {
  auto lines = OutputLines(encoded);
  // Starts at the second line, as the first has no break before it. A trailing "=" can only be a
  // soft break, because a literal one is written as "=3D".
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (lines[i - 1].ends_with('=') && lines[i].starts_with('.')) return true;
  }
  return false;
}

struct CycleCase {
  std::string input;
  std::string expected;  // what EndInput returns after "0;"
};

TEST(QuotedPrintableEncoder, EncodesOneCycle) {
  // CR and LF form a line break only as a pair; either one alone is escaped, so "a\r\rb\r\n\n"
  // keeps one real break. A blank is escaped at the end of a line but stays plain inside it, while
  // a tab is escaped inside the line too.
  const CycleCase cases[] = {
      {"hello\r\n", "hello\r\n"},
      {"\r\n", "\r\n"},
      {"a=b\r\n", "a=3Db\r\n"},
      {"x#y", "x=23y"},
      {"!\"#$@[\\]^`{|}~\r\n", "=21=22=23=24=40=5B=5C=5D=5E=60=7B=7C=7D=7E\r\n"},
      {"plain text, 100% (ok) & <b>'x'</b>; a+b-c*d/e:f?g.h\r\n",
       "plain text, 100% (ok) & <b>'x'</b>; a+b-c*d/e:f?g.h\r\n"},
      {"a\tb\r\n", "a=09b\r\n"},
      {std::string("\x7f\0\x1f", 3), "=7F=00=1F"},
      {"\xe9", "=E9"},
      {"end \r\n", "end=20\r\n"},
      {"a\nb\r\n", "a=0Ab\r\n"},
      {"a\rb\r\n", "a=0Db\r\n"},
      {"a\r\rb\r\n\n", "a=0D=0Db\r\n=0A"},
      {"abc\r", "abc=0D"},
      {"abc", "abc"},
      {"abc ", "abc=20"},
      {"", ""},
      {"one\r\ntwo \r\n\r\nthree", "one\r\ntwo=20\r\n\r\nthree"},
  };
  for (const CycleCase& c : cases) {
    TIdQuotedPrintableEncoder encoder;
    EXPECT_EQ(encoder.PushInput(c.input), "");
    // Empty input yields no item at all, not "0;" with an empty text.
    EXPECT_EQ(encoder.EndInput(), c.expected.empty() ? "" : "0;" + c.expected) << c.input;
    EXPECT_EQ(encoder.BufferLimit(), 4096u);
    EXPECT_EQ(encoder.BufferFill(), 0u);
    EXPECT_EQ(encoder.PendingLine(), "");
  }
}

TEST(QuotedPrintableEncoder, CutsLongLinesWithoutSplittingAnEscape) {
  // An escape moves to the next line as a whole. Before CR LF, 73 letters and "=3D" make 76 and
  // fit; without CR LF the same text is cut after the 73 letters. In a longer line the escape
  // moves even if it would end at 75, as after 72 letters.
  const CycleCase cases[] = {
      // A line ended with CR LF is cut once it is longer than 76.
      {Letters(76) + "\r\n", Letters(76) + "\r\n"},
      {Letters(77) + "\r\n", Letters(75) + "=\r\n" + "aa\r\n"},
      {Letters(100) + "\r\n", Letters(75) + "=\r\n" + Letters(25) + "\r\n"},
      {Letters(73) + "=\r\n", Letters(73) + "=3D\r\n"},
      {Letters(72) + "=" + Letters(10) + "\r\n", Letters(72) + "=\r\n=3D" + Letters(10) + "\r\n"},
      {Letters(74) + " \r\n", Letters(74) + "=\r\n=20\r\n"},
      // Text without CR LF is cut once it is longer than 75.
      {Letters(75), Letters(75)},
      {Letters(76), Letters(75) + "=\r\na"},
      {Letters(100), Letters(75) + "=\r\n" + Letters(25)},
      {Letters(72) + "=" + Letters(10), Letters(72) + "=\r\n=3D" + Letters(10)},
      {Letters(73) + "=" + Letters(10), Letters(73) + "=\r\n=3D" + Letters(10)},
      {Letters(74) + "=" + Letters(10), Letters(74) + "=\r\n=3D" + Letters(10)},
      {Letters(75) + "=" + Letters(10), Letters(75) + "=\r\n=3D" + Letters(10)},
      {Letters(73) + "=", Letters(73) + "=\r\n=3D"},
  };
  for (const CycleCase& c : cases) {
    TIdQuotedPrintableEncoder encoder;
    std::string encoded;
    encoder.CodeCycle(c.input, encoded);
    EXPECT_EQ(encoded, c.expected) << c.input;
  }
}

TEST(QuotedPrintableEncoder, EscapesADotThatASoftBreakBringsToTheStartOfALine) {
  // 75 letters and a dot are 76 characters and fit before CR LF. A blank at the end adds the three
  // characters of "=20", so the line is cut at 75 and the dot leads the next one. Of two dots
  // after a cut, only the first is escaped.
  const CycleCase cases[] = {
      {Letters(75) + "." + Letters(10) + "\r\n", Letters(75) + "=\r\n=2E" + Letters(10) + "\r\n"},
      {Letters(75) + ".\r\n", Letters(75) + ".\r\n"},  // no break, no escape
      {Letters(75) + ". \r\n", Letters(75) + "=\r\n=2E=20\r\n"},
      {Letters(150) + ".x\r\n", SoftLines(2) + "=2Ex\r\n"},
      {Letters(75) + ".", Letters(75) + "=\r\n=2E"},
      {Letters(75) + "..", Letters(75) + "=\r\n=2E."},
      {"." + Letters(10) + "\r\n", "." + Letters(10) + "\r\n"},  // a line's own start is the writer's to guard
  };
  for (const CycleCase& c : cases) {
    TIdQuotedPrintableEncoder encoder;
    std::string encoded;
    encoder.CodeCycle(c.input, encoded);
    EXPECT_EQ(encoded, c.expected) << c.input;
  }
}

TEST(QuotedPrintableEncoder, ACrAtTheEndOfAFullBufferWaitsForItsLf) {
  TIdQuotedPrintableEncoder encoder;
  // The CR is byte 4096 and fills the buffer. Coded at once it would become "=0D", so it stays
  // behind as the one buffered byte. The 4095 letters give 54 * 75 = 4050 in cut lines and 45
  // pending.
  EXPECT_EQ(encoder.PushInput(Letters(4095) + "\r"), "0;" + SoftLines(54));
  EXPECT_EQ(encoder.BufferFill(), 1u);
  EXPECT_EQ(encoder.PendingLine(), Letters(45));
  EXPECT_EQ(encoder.PushInput("\nxyz\r\n"), "");
  EXPECT_EQ(encoder.EndInput(), "0;" + Letters(45) + "\r\nxyz\r\n");
  EXPECT_EQ(encoder.BufferLimit(), 4096u);
  EXPECT_EQ(encoder.PendingLine(), "");
}

TEST(QuotedPrintableEncoder, ALineLongerThanTheBufferIsCutAcrossBuffers) {
  TIdQuotedPrintableEncoder encoder;
  EXPECT_EQ(encoder.PushInput(Letters(5000) + "\r\n"), "0;" + SoftLines(54));
  // The first buffer left 46 letters pending; with the other 904 they make 950 = 12 * 75 + 50.
  EXPECT_EQ(encoder.EndInput(), "0;" + SoftLines(12) + Letters(50) + "\r\n");
}

TEST(QuotedPrintableEncoder, ALineOfDotsHasEveryBrokenLineStartEscaped) {
  const std::string input = std::string(5000, '.') + "\r\n";
  TIdQuotedPrintableEncoder encoder;
  std::string encoded;
  encoder.CodeCycle(input, encoded);
  EXPECT_FALSE(DotAfterSoftBreak(encoded));
  EXPECT_EQ(rfc2045::DecodeQuotedPrintable(encoded), input);
}

TEST(QuotedPrintableEncoder, RandomLinesDecodeBackThroughTheWritersCycles) {
  std::mt19937 random(2045);
  // These bytes touch the special cases: line ends, blanks, dots, the escape sign and a byte above
  // 0x7F.
  const std::string_view frequent = ". =\t\r\n\xe9";
  TIdQuotedPrintableEncoder encoder;
  std::string source, encoded;
  for (int line = 0; line < 400; ++line) {
    // About one line in eight may run to 8999 bytes, enough to fill the buffer twice; the others
    // stay below 200.
    std::size_t length = random() % 8 == 0 ? random() % 9000 : random() % 200;
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
      // A quarter of the bytes comes from the special set, a quarter from the whole byte range and
      // half are letters.
      unsigned pick = random() % 4;
      text += pick == 0 ? frequent[random() % frequent.size()]
                        : static_cast<char>(pick == 1 ? random() % 256 : 'a' + random() % 26);
    }
    text += "\r\n";
    // One encoder serves the 400 lines, so anything a cycle left behind would spoil the next; the
    // assertions below stop at the first line that does so.
    encoder.CodeCycle(text, encoded);
    source += text;
    ASSERT_EQ(encoder.PendingLine(), "");
    ASSERT_EQ(encoder.BufferLimit(), 4096u);
  }
  EXPECT_FALSE(DotAfterSoftBreak(encoded));
  EXPECT_EQ(rfc2045::DecodeQuotedPrintable(encoded), source);
}

TEST(QuotedPrintableEncoder, RestartEmptiesOnlyThePendingLine) {
  TIdQuotedPrintableEncoder encoder;
  encoder.PushInput(Letters(4100));
  // 4096 letters were coded as 54 lines with 46 letters over, and the last four are still in the
  // buffer, out of Restart's reach.
  ASSERT_EQ(encoder.PendingLine(), Letters(46));
  encoder.Restart();
  EXPECT_EQ(encoder.PendingLine(), "");
  EXPECT_EQ(encoder.BufferFill(), 4u);
  EXPECT_EQ(encoder.EndInput(), "0;aaaa");
}

TEST(QuotedPrintableEncoder, HexEscapeUsesTwoUpperCaseDigits) {
  // Small values keep their leading zero, so an escape is three characters long, which the line
  // cutting counts on.
  EXPECT_EQ(HexEscape('\r'), "=0D");
  EXPECT_EQ(HexEscape('='), "=3D");
  EXPECT_EQ(HexEscape(0xE9), "=E9");
  EXPECT_EQ(HexEscape(0), "=00");
}

}  // namespace
