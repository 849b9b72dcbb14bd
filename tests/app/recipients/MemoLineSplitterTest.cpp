// The memo's line rules over a text in pieces, and an address file read through them, give the
// very lines MemoLines gives for the whole text, wherever the pieces are cut.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/recipients/AddressList.h"
#include "app/input/MemoLineSplitter.h"
#include "app/input/MemoText.h"
#include "platform/Exception.h"

using namespace std::string_literals;

namespace {

// The s suffix keeps the NULs and what follows them. The text of 70000 x is longer than the
// largest piece, 65536, so its first line always spans at least two pieces.
const std::vector<std::string> kTexts = {
    "", "a", "a\r\n", "a\r\nb", "a\n\rb", "a\r\r\nb\n", "\r\n\r\n", "a\r", "\n", "a\0b\r\nc"s,
    "a\r\0\nb"s, "x\r\n\0"s, "line one\r\nline two\nline three\rline four\r\n\r\nlast", std::string(70000, 'x') + "\r\ny",
};

// An empty text is never fed, so its lines come from Finish alone. The last piece may be shorter,
// as substr stops at the end of the text.
std::vector<std::string> Split(std::string_view text, std::size_t pieceSize) {
  std::vector<std::string> lines;
  TMemoLineSplitter splitter([&](std::string_view line) {
    lines.emplace_back(line);
    return true;
  });
  for (std::size_t at = 0; at < text.size(); at += pieceSize) splitter.Feed(text.substr(at, pieceSize));
  splitter.Finish();
  return lines;
}

// Pieces of one character part every CR from its LF, so the splitter must remember across calls
// how the previous piece ended.
TEST(MemoLineSplitter, InPiecesGivesTheLinesOfTheWholeText) {
  for (const std::string& text : kTexts) {
    const std::vector<std::string> whole = MemoLines(text).Lines();
    for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{65536}})
      EXPECT_EQ(Split(text, piece), whole) << testing::PrintToString(text.substr(0, 40)) << " in pieces of " << piece;
  }
}

// The listener refuses more at the second line: Feed returns false, and neither the rest of that
// piece nor Finish delivers "c".
TEST(MemoLineSplitter, StopsWhereTheListenerSaysSo) {
  std::vector<std::string> lines;
  TMemoLineSplitter splitter([&](std::string_view line) {
    lines.emplace_back(line);
    return lines.size() < 2;
  });
  EXPECT_FALSE(splitter.Feed("a\nb\nc\n"));
  splitter.Finish();
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b"}));
}

TEST(AddressFile, ReadsTheLinesMemoLinesGivesOnEveryPass) {
  // The process id keeps test runs going on at the same time from sharing the file.
  const auto path = std::filesystem::temp_directory_path() / ("corvane-list-" + std::to_string(::getpid()));
  for (const std::string& text : kTexts) {
    // The stream is a temporary, closed at the end of the statement, so the text is on file before
    // it is read. Binary mode keeps each CR and LF as given.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    const TAddressFile file(path.string());
    // The second pass uses the same object and must start again from the first line with index 0.
    for (int pass = 0; pass < 2; ++pass) {
      std::vector<std::string> lines;
      file.ForEach([&](std::size_t index, std::string_view line) {
        EXPECT_EQ(index, lines.size());
        lines.emplace_back(line);
        return true;
      });
      EXPECT_EQ(lines, MemoLines(text).Lines()) << testing::PrintToString(text.substr(0, 40));
    }
  }
  std::filesystem::remove(path);
  EXPECT_THROW(TAddressFile(path.string()), EFOpenError);
}

}  // namespace
