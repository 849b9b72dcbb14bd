#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/Stream.h"

// Create empties a file that exists (it truncates only files that are not empty already).
TEST(FileStream, CreateEmptiesAnExistingFile) {
  const auto path = std::filesystem::temp_directory_path() / "corvane-stream-create-test";
  std::ofstream(path) << "a longer old content";
  {
    TFileStream out(path, TFileStream::Mode::Create);
    out.Write(std::string_view("new"));
  }
  EXPECT_EQ(std::filesystem::file_size(path), 3u);
  { TFileStream empty(path, TFileStream::Mode::Create); }
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
  std::filesystem::remove(path);
}
