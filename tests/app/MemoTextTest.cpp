/*
 * Pins down how text becomes memo lines, first from strings through MemoLines, then from files
 * through LoadMemoLines, which must split the same way. The file tests share a fixture that makes
 * a temporary folder for each test and removes it afterwards. They also check that bytes stay
 * unchanged, that a very long line comes back whole and that a failed open names the path.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/MemoText.h"
#include "platform/Exception.h"

namespace {

using Lines = std::vector<std::string>;

class MemoFile : public ::testing::Test {
protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() / ("corvane-memo-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string Write(const std::string& bytes) {
    const auto path = (folder_ / "list.txt").string();
    // Binary mode keeps CR and LF as given. The stream is a temporary, closed at the end of this
    // statement, so the file is complete before its path is returned; a second call overwrites it.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  std::filesystem::path folder_;
};

}  // namespace

TEST(MemoLines, BreaksLinesAtCrLfCrOrLfAndDropsOnlyTheLastEmptyLine) {
  const struct {
    std::string text;
    Lines lines;
  } cases[] = {
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\r\nb\r\n\r\n", {"a", "b", ""}},
      {"a\nb\n", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\r\nb", {"a", "b"}},
      {"a\n\rb", {"a", "", "b"}},  // LF CR is two breaks
      {"\r\n\r\na", {"", "", "a"}},
      {"\r\n", {""}},
      {"", {}},
      {" a \t", {" a \t"}},
      {std::string("a\r\nb\0c\r\nd", 9), {"a", "b"}},  // the text ends at the first NUL
      {std::string("\0a", 2), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(MemoLines(c.text).Lines(), c.lines) << testing::PrintToString(c.text);
}

TEST_F(MemoFile, LoadsTheFileAsItsMemoLines) {
  EXPECT_EQ(LoadMemoLines(Write("a\r\nb\r\n")).Count(), 2u);
  EXPECT_EQ(LoadMemoLines(Write("a\r\nb\r\n\r\n")).Count(), 3u);
  EXPECT_EQ(LoadMemoLines(Write("")).Count(), 0u);
  EXPECT_EQ(LoadMemoLines(Write("x@a.example\ny@b.example\n")).Lines(), (Lines{"x@a.example", "y@b.example"}));
  // The length 7 carries the NUL into the string, where a bare literal would end at it. The lone
  // CR splits a from b, and the CR LF and c behind the NUL are dropped.
  EXPECT_EQ(LoadMemoLines(Write(std::string("a\rb\0\r\nc", 7))).Lines(), (Lines{"a", "b"}));
  EXPECT_EQ(LoadMemoLines(Write("\xB4\xFA\xB8\xD5\r\n")).Lines(), Lines{"\xB4\xFA\xB8\xD5"});  // bytes unchanged
}

TEST_F(MemoFile, ReadsALongLineBackWhole) {
  const std::string line = [] {
    std::string s(10 * 1024 * 1024, 'x');
    // A changing letter at every 4096th byte makes swapped neighbouring blocks show, which a line
    // of x alone would hide.
    for (std::size_t i = 0; i < s.size(); i += 4096) s[i] = static_cast<char>('a' + (i / 4096) % 26);
    return s;
  }();
  const TStringList lines = LoadMemoLines(Write(line + "\r\n"));
  ASSERT_EQ(lines.Count(), 1u);
  EXPECT_TRUE(lines[0] == line);  // not EXPECT_EQ: a 10 MB diff is no help
}

TEST_F(MemoFile, AFileThatCannotBeOpenedFailsWithThePlatformMessage) {
  const std::string missing = (folder_ / "missing.txt").string();
  try {
    LoadMemoLines(missing);
    FAIL() << "loaded a missing file";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Cannot open file " + missing);
  }
  EXPECT_THROW(LoadMemoLines(folder_.string()), EFOpenError);  // a folder is no file
}
