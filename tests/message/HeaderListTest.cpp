/*
 * Checks a header list that stores each mail header as one line plus continuation lines, which
 * begin with a blank or a tab. The reading tests look up names and join the folded pieces. The
 * setting tests replace, remove and fold headers in the stored lines, and several read the value
 * back to show that folding loses nothing. The last ones call the wrapping function directly under
 * Big5, where a blank or a quote can be half of a character.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "message/IdHeaderList.h"
#include "support/LocaleGuard.h"

namespace {

using Lines = std::vector<std::string>;

Lines LinesOf(const TStringList& list) { return list.Lines(); }

// Line lengths alone show where the folds fell, without spelling out the long lines.
std::vector<std::size_t> Lengths(const TStringList& list) {
  std::vector<std::size_t> lengths;
  for (const std::string& line : list) lengths.push_back(line.size());
  return lengths;
}

// Makes count words of one repeated letter each, joined by single blanks: Words(6, 10) is 6 * 10 +
// 5 = 65 characters. Letters are counted from first without returning to 'a', so a start at 'g'
// runs past 'z' after 20 words.
std::string Words(int count, int length, char first = 'a') {
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (i) text += ' ';
    text += std::string(length, static_cast<char>(first + i % 26));
  }
  return text;
}

// Reading ---------------------------------------------------------------------------------------

TEST(HeaderValue, FindsTheNameWithoutRegardToCase) {
  TIdHeaderList list{"From: a", "Content-Id: x", "content-id: second"};
  // Of two headers with the same name the first is found. A missing name gives npos, which
  // HeaderValueAt accepts as an index and answers with an empty string.
  EXPECT_EQ(list.FindHeader("content-ID"), 1u);
  EXPECT_EQ(list.HeaderValue("content-ID"), "x");
  EXPECT_EQ(list.FindHeader("To"), std::string::npos);
  EXPECT_EQ(list.HeaderValue("To"), "");
  EXPECT_EQ(list.HeaderValueAt(std::string::npos), "");
}

TEST(HeaderValue, JoinsContinuationLines) {
  TIdHeaderList list{"Subject: Hello", " world", "\tagain", "To: b", " not this"};
  EXPECT_EQ(list.HeaderValue("Subject"), "Hello world again");
  list.Put(0, "Subject: Hello ");  // a value ending in a blank takes the next line without another
  EXPECT_EQ(list.HeaderValue("Subject"), "Hello world again");
  // Characters of code 32 or less at the start of a piece are dropped, the \x01 included. The
  // empty line ends the header, so the indented line after it adds nothing.
  list = TIdHeaderList{"Subject:", "   \x01world", "", " after the empty line"};
  EXPECT_EQ(list.HeaderValue("Subject"), "world");
}

TEST(HeaderValue, KeepsTrailingBlanksAndLosesLeadingOnes) {
  TIdHeaderList list{"X:   value  ", "Y:a:b", "no colon"};
  EXPECT_EQ(list.HeaderValue("X"), "value  ");
  EXPECT_EQ(list.HeaderValue("y"), "a:b");  // the name ends at the first colon
  EXPECT_EQ(list.HeaderNameAt(2), "");
}

TEST(FindHeader, ContinuationLinesKeepTheirBlankInTheirName) {
  TIdHeaderList list{"X: a", " To: b", "To: c"};
  // A folded line may look like a header of its own. Since its name is " To" with the blank, a
  // search for "To" passes over it and reaches index 2.
  EXPECT_EQ(list.HeaderNameAt(1), " To");
  EXPECT_EQ(list.FindHeader("To"), 2u);
}

// In Big5 the byte after a lead byte belongs to it, so it is never the colon that ends a name.
TEST(HeaderNameAt, ColonInsideADoubleByteCharacterIsNotFound) {
  TIdHeaderList list{"X\xA4:y: v"};
  {
    LocaleGuard big5({"zh", "TW", "Big5"});
    EXPECT_EQ(list.HeaderNameAt(0), "X\xA4:y");
    EXPECT_EQ(list.HeaderValueAt(0), "v");
  }
  LocaleGuard latin({"en", "US", "ISO-8859-1"});
  EXPECT_EQ(list.HeaderNameAt(0), "X\xA4");
}

TEST(RemoveContinuationLines, StopsAtTheFirstLineThatDoesNotContinue) {
  // The empty line ends the run, so " 4" stays although it begins with a blank. The later cases
  // end the run at another header and at the end of the list.
  TIdHeaderList list{"A: 1", " 2", "\t3", "", " 4"};
  list.RemoveContinuationLines(0);
  EXPECT_EQ(LinesOf(list), (Lines{"A: 1", "", " 4"}));
  list = TIdHeaderList{"A: 1", " 2", "B: 3", " 4"};
  list.RemoveContinuationLines(0);
  EXPECT_EQ(LinesOf(list), (Lines{"A: 1", "B: 3", " 4"}));
  list = TIdHeaderList{"A: 1", " 2"};
  list.RemoveContinuationLines(0);
  EXPECT_EQ(LinesOf(list), (Lines{"A: 1"}));
}

// Setting ---------------------------------------------------------------------------------------

TEST(SetHeader, AddsReplacesInPlaceAndRemoves) {
  TIdHeaderList list;
  list.SetHeader("content-id", "t6.jpg");
  EXPECT_EQ(LinesOf(list), (Lines{"content-id: t6.jpg"}));

  // The new line takes the caller's spelling of the name and the place of the first match. Both
  // continuation lines of the old value must go, or they would be read as part of the new one.
  list = TIdHeaderList{"Subject: old", " more", " still", "X: 1", "subject: second"};
  list.SetHeader("SUBJECT", "new");
  EXPECT_EQ(LinesOf(list), (Lines{"SUBJECT: new", "X: 1", "subject: second"}));

  list = TIdHeaderList{"A: 1", "B: 2", " 2b", "", " after", "C: 3"};
  // An empty value removes the header together with its folded line, and for an absent name it
  // changes nothing.
  list.SetHeader("b", "");
  EXPECT_EQ(LinesOf(list), (Lines{"A: 1", "", " after", "C: 3"}));
  list.SetHeader("Absent", "");
  EXPECT_EQ(LinesOf(list), (Lines{"A: 1", "", " after", "C: 3"}));
}

TEST(SetHeader, FifteenWordsFoldIntoLinesOf74And77And22) {
  TIdHeaderList list;
  const std::string value = Words(15, 10);
  list.SetHeader("Subject", value);
  // "Subject: " and six words make 9 + 65 = 74 characters, and a seventh would make 85. The next
  // line holds a blank and seven words, 1 + 76 = 77, and the last 1 + 21 = 22. The sum is the 173
  // characters of the unfolded line, as the blank at each break moves to the next line.
  EXPECT_EQ(Lengths(list), (std::vector<std::size_t>{74, 77, 22}));
  EXPECT_EQ(list[0], "Subject: " + Words(6, 10));
  EXPECT_EQ(list[1], " " + Words(7, 10, 'g'));
  EXPECT_EQ(list[2], " " + Words(2, 10, 'n'));
  EXPECT_EQ(list.HeaderValue("Subject"), value);
}

TEST(SetHeader, AWordLongerThanTheWidthIsNeverCut) {
  TIdHeaderList list;
  const std::string value(100, 'v');
  list.SetHeader("X", value);
  // The one place to break is the blank after the colon, so the name stands alone and the word
  // follows whole on an overlong line.
  EXPECT_EQ(LinesOf(list), (Lines{"X:", " " + value}));
  EXPECT_EQ(list.HeaderValue("X"), value);
}

TEST(SetHeader, FoldsAnEightyCharacterLineAtItsBlank) {
  TIdHeaderList list;
  // ReplaceWithFolded needs an existing line at the given index. The new text is 39 + 1 + 40 = 80
  // characters, one more than the longest line that stays whole.
  list.Add(std::string(39, 'a') + ": keep");
  list.ReplaceWithFolded(std::string(39, 'a') + " " + std::string(40, 'b'), 0);
  EXPECT_EQ(LinesOf(list), (Lines{std::string(39, 'a'), " " + std::string(40, 'b')}));
}

TEST(FoldHeaderLine, LinesOf79CharactersOrFewerNeverFold) {
  TIdHeaderList list;
  // The first three lines are exactly 79 characters, for example 8 * 9 + 7, with the last blank at
  // a different place in each.
  for (const std::string& line : {Words(8, 9), Words(15, 4) + "abcde", Words(40, 1), std::string(78, 'x')}) {
    ASSERT_LE(line.size(), 79u);
    EXPECT_EQ(LinesOf(list.FoldHeaderLine(line)), (Lines{line})) << line;
  }
  // Empty text gives no line at all instead of one empty line, which would end a header block.
  EXPECT_EQ(list.FoldHeaderLine("").Count(), 0u);
}

TEST(FoldHeaderLine, QuotedStringsNeverBreak) {
  TIdHeaderList list;
  const std::string quoted = "\"" + Words(12, 8) + "\"";  // 109 characters between the quotes
  EXPECT_EQ(LinesOf(list.FoldHeaderLine("To: " + quoted + " <al>")), (Lines{"To:", " " + quoted, " <al>"}));
  // With no blank outside the quotes there is nowhere to break, so the line stays whole whatever
  // its length.
  EXPECT_EQ(LinesOf(list.FoldHeaderLine("To:" + quoted)), (Lines{"To:" + quoted}));
}

// The header coder folds encoded words with CR LF TAB: each stays a break of its own, and the
// folded lines are continuation lines beginning with the tab, never an empty line.
TEST(FoldHeaderLine, KeepsExistingBreaksOfCrLfTabAndCrLfBlank) {
  TIdHeaderList list;
  const std::string word = "=?Big5?B?" + std::string(20, 'Q') + "?=";
  list.SetHeader("Subject", word + "\r\n\t" + word + "\r\n\t" + word + "\r\n " + word);
  EXPECT_EQ(LinesOf(list), (Lines{"Subject: " + word, "\t" + word, "\t" + word, " " + word}));
  EXPECT_EQ(list.HeaderValue("Subject"), word + " " + word + " " + word + " " + word);

  // With "Subject: " in front, the first word would end at 84 characters, so a new break is added
  // before it while the two existing tab breaks stay.
  const std::string longWord = "=?Big5?B?" + std::string(64, 'Q') + "?=";  // 75 characters
  list.Clear();
  list.SetHeader("Subject", longWord + "\r\n\t" + longWord + "\r\n\t" + longWord);
  EXPECT_EQ(LinesOf(list), (Lines{"Subject:", " " + longWord, "\t" + longWord, "\t" + longWord}));
}

TEST(WrapHeaderText, PassesOverDoubleByteCharactersWhole) {
  LocaleGuard big5({"zh", "TW", "Big5"});
  // Each "\xA4 " pair is one character: its blank is a trail byte, never a break point.
  std::string pairs;
  for (int i = 0; i < 50; ++i) pairs += "\xA4 ";
  // The wrapper keeps the blank it breaks after and inserts the break string behind it. The blank
  // after "X:" is the only real one, so the 100 bytes of pairs stay together.
  EXPECT_EQ(WrapHeaderText("X: " + pairs, "\r\n ", "\t ", 78), "X: \r\n " + pairs);
  // A double quote after a lead byte opens no quote, so the blank after it still breaks.
  const std::string text = "X: \xA4\" " + std::string(80, 'y');
  EXPECT_EQ(WrapHeaderText(text, "\r\n ", "\t ", 78), "X: \xA4\" \r\n " + std::string(80, 'y'));
}

}  // namespace
