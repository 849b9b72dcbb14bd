/*
 * Checks where temporary files go, how they are named and protected, and what happens when the
 * directory is missing. Named files come from NewTempFileName and are opened later through
 * TFileStream, while TStagingFile keeps its data in a file that has no directory entry. The
 * fixture redirects TMPDIR, so the tests can look for leftovers in a directory of their own.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "support/EnvironmentGuard.h"
#include "platform/TempFile.h"
#include "platform/Exception.h"
#include "platform/Stream.h"

namespace fs = std::filesystem;

namespace {

// Runs each test with TMPDIR pointing at a fresh directory, so what a test leaves there is seen.
class TempFileTest : public ::testing::Test {
protected:
  TempFileTest() : directory_(MakeDirectory()), tmpdir_("TMPDIR", directory_.c_str()) {}
  ~TempFileTest() override { fs::remove_all(directory_); }

  // mkdtemp replaces the X characters in place, so it needs the string's own writable buffer, and
  // the changed pattern is the result.
  static std::string MakeDirectory() {
    std::string pattern = (fs::temp_directory_path() / "corv-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
  }
  bool DirectoryEmpty() const { return fs::is_empty(directory_); }

  // Declared before tmpdir_ because members are initialised in this order and the guard takes its
  // value from this string.
  std::string directory_;
  EnvironmentGuard tmpdir_;
};

// The mask keeps the permission bits and drops the file type. If stat fails, the expectation is
// recorded and the zeroed struct gives 0.
mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

}  // namespace

// An empty TMPDIR counts as none, and a slash is added only where the value lacks one.
TEST(TempDirectory, TmpdirElseTmpAlwaysEndingWithASlash) {
  {
    EnvironmentGuard tmpdir("TMPDIR", nullptr);
    EXPECT_EQ(TempDirectory(), "/tmp/");
  }
  {
    EnvironmentGuard tmpdir("TMPDIR", "");
    EXPECT_EQ(TempDirectory(), "/tmp/");
  }
  {
    EnvironmentGuard tmpdir("TMPDIR", "/var/tmp");
    EXPECT_EQ(TempDirectory(), "/var/tmp/");
  }
  {
    EnvironmentGuard tmpdir("TMPDIR", "/var/tmp/");
    EXPECT_EQ(TempDirectory(), "/var/tmp/");
  }
}

TEST_F(TempFileTest, NewTempFileNameCreatesTwoDistinctPrivateEmptyFiles) {
  const std::string first = NewTempFileName();
  const std::string second = NewTempFileName();
  EXPECT_NE(first, second);
  for (const auto& path : {first, second}) {
    EXPECT_EQ(fs::path(path).parent_path(), fs::path(directory_));
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(fs::path(path).filename().string().rfind("Corv", 0), 0u) << path;
    EXPECT_TRUE(fs::is_regular_file(path));
    EXPECT_EQ(fs::file_size(path), 0u);
    EXPECT_EQ(ModeOf(path), 0600u) << path;
  }
}

// NewTempFileName does not throw here: it returns the directory with its slash and no file name.
// The failure then surfaces when the stream tries to create that path, which is why the message
// ends in "/missing/".
TEST_F(TempFileTest, WithoutAUsableDirectoryOpeningTheNameFailsAsCannotCreate) {
  EnvironmentGuard missing("TMPDIR", (directory_ + "/missing").c_str());
  const std::string path = NewTempFileName();
  try {
    TFileStream stream(path, TFileStream::Mode::Create);
    FAIL() << "opened " << path;
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message(), "Cannot create file " + directory_ + "/missing/");
  }
  EXPECT_TRUE(DirectoryEmpty());
}

TEST_F(TempFileTest, AStagingFileHasNoNameAndIsReadThroughItsDescriptor) {
  {
    TStagingFile staging;
    staging.Write(std::string_view("encoded"));
    EXPECT_TRUE(DirectoryEmpty());  // nothing to open, swap or leave behind
    // Reading continues from the current position, so the stream must go back to the start before
    // the 7 bytes written can be read.
    staging.Seek(0);
    std::string back(7, '\0');
    staging.ReadBuffer(back.data(), back.size());
    EXPECT_EQ(back, "encoded");
    EXPECT_EQ(staging.Size(), 7);
  }
  EXPECT_TRUE(DirectoryEmpty());
}

// Unlike NewTempFileName, the constructor itself throws, with the same message, since there is no
// later open to report the failure.
TEST_F(TempFileTest, AStagingFileInAMissingFolderCannotBeCreated) {
  EnvironmentGuard missing("TMPDIR", (directory_ + "/missing").c_str());
  try {
    TStagingFile staging;
    FAIL() << "made a staging file";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message(), "Cannot create file " + directory_ + "/missing/");
  }
}
