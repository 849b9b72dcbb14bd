/*
 * Checks how text becomes memo lines, first in memory through MemoLines, then from files through
 * LoadMemoLines and LoadAddressLines. The fixture writes each case's raw bytes to a scratch file
 * and hands its path to a loader, whose lines or exception message are compared with the table.
 * The two loaders share the refusals for UTF-16 and NUL bytes and part ways over a leading UTF-8
 * byte-order mark.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "app/input/MemoText.h"
#include "platform/Exception.h"

namespace {

using Lines = std::vector<std::string>;

class MemoFile : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's folder.
    folder_ = std::filesystem::temp_directory_path() / ("corvane-memo-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Each call overwrites the same list.txt, so load one content before writing the next. The
  // temporary stream closes at the end of its statement, so the bytes are in the file before the
  // path is returned; binary mode keeps CR and LF as given.
  std::string Write(std::string_view bytes) {
    const auto path = (folder_ / "list.txt").string();
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  std::filesystem::path folder_;
};

}  // namespace

TEST(MemoLines, BreaksLinesAtCrLfCrOrLfAndDropsOnlyTheLastEmptyLine) {
  // A break ends a line, and only the empty rest after the last break is dropped: "a\r\nb\r\n\r\n"
  // has three breaks and gives a, b and one empty line. Texts holding a NUL are built with an
  // explicit length, as a plain literal would stop there.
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
  EXPECT_EQ(LoadMemoLines(Write("\xB4\xFA\xB8\xD5\r\n")).Lines(), Lines{"\xB4\xFA\xB8\xD5"});  // bytes unchanged
}

TEST_F(MemoFile, ReadsALongLineBackWhole) {
  const std::string line = [] {
    // A marker letter every 4096 bytes, a at 0, b at 4096 and a again at 106496, makes swapped
    // neighbouring blocks show, which a run of x alone would hide.
    std::string s(10 * 1024 * 1024, 'x');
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
  // Linux lets a directory be opened for reading and fails only at the read, so a successful open
  // alone does not prove a file.
  EXPECT_THROW(LoadMemoLines(folder_.string()), EFOpenError);  // a folder is no file
}

// A literal's bytes, NULs included.
template <std::size_t N>
std::string_view Bytes(const char (&literal)[N]) {
  // N counts the literal's closing NUL: "h\0i\0" has N = 5 and gives 4 bytes.
  return std::string_view(literal, N - 1);
}

// A UTF-8 byte-order mark would become part of the first address: the list drops it, the page
// keeps its bytes as they are.
TEST_F(MemoFile, TheAddressListDropsAUtf8ByteOrderMark) {
  // Only a whole mark at the very start is dropped; one on a later line, or two of its three
  // bytes, stays. The literals are split after the mark because a hex escape would swallow a
  // following a or b as another digit.
  const struct {
    std::string bytes;
    Lines list;
  } cases[] = {
      {"\xEF\xBB\xBF" "alice@example.com\r\nbob@example.com\r\n", {"alice@example.com", "bob@example.com"}},
      {"\xEF\xBB\xBF", {}},
      {"\xEF\xBB\xBF\r\nalice@example.com", {"", "alice@example.com"}},
      {"alice@example.com\r\n\xEF\xBB\xBF" "bob@example.com", {"alice@example.com", "\xEF\xBB\xBF" "bob@example.com"}},
      {"\xEF\xBB" "alice@example.com", {"\xEF\xBB" "alice@example.com"}},
  };
  for (const auto& c : cases) {
    const std::string path = Write(c.bytes);
    EXPECT_EQ(LoadAddressLines(path).Lines(), c.list) << testing::PrintToString(c.bytes);
    EXPECT_EQ(LoadMemoLines(path).Lines(), MemoLines(c.bytes).Lines()) << testing::PrintToString(c.bytes);
  }
}

// UTF-16 and NUL bytes would cut the text at its first NUL: the file is refused, with where and what.
TEST_F(MemoFile, Utf16AndNulBytesAreRefusedWithTheirLine) {
  const struct {
    std::string_view bytes;
    std::string found;  // the message after the file name
  } cases[] = {
      {Bytes("\xFF\xFEh\0i\0\r\0\n\0"), "line 1 starts with a UTF-16 byte-order mark"},
      {Bytes("\xFE\xFF\0h\0i"), "line 1 starts with a UTF-16 byte-order mark"},
      {Bytes("h\0i\0"), "line 1 holds a NUL byte"},  // UTF-16 without a mark
      {Bytes("a\r\nb\0c\r\nd"), "line 2 holds a NUL byte"},
      {Bytes("u1, u2@exa\0mple, u3\r\n"), "line 1 holds a NUL byte"},
      {Bytes("a\r\n\r\n\0"), "line 3 holds a NUL byte"},
      {Bytes("a\rb\nc\n\rd\0"), "line 5 holds a NUL byte"},
      {Bytes("a\r\0"), "line 2 holds a NUL byte"},
      {Bytes("\xEF\xBB\xBF\0"), "line 1 holds a NUL byte"},
  };
  for (const auto& c : cases) {
    const std::string path = Write(c.bytes);
    const std::string expected =
        "Cannot load " + path + ": " + c.found + "; save it as UTF-8 or in the system code page";
    for (auto* load : {LoadMemoLines, LoadAddressLines}) {
      try {
        load(path);
        // Unlike FAIL, this does not leave the test, so the remaining cases still run.
        ADD_FAILURE() << "loaded " << testing::PrintToString(std::string(c.bytes));
      } catch (const ENotCodePageText& e) {
        EXPECT_EQ(e.Message(), expected);
      }
    }
  }
}
