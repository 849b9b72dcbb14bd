#pragma once
// A private folder for the files a fuzz target hands to the code under test (pages, lists,
// images), made once per run in the temporary directory and removed with its contents at the end.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/TempFile.h"

namespace fuzz {

class ScratchFolder {
public:
  ScratchFolder() : path_(Make()) {}
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // The folder's absolute path, without a final "/".
  const std::string& Path() const { return path_; }

  // Writes `bytes` to `name` in the folder (its subfolders made as needed) and returns its path.
  std::string File(const std::string& name, std::string_view bytes) const {
    const std::filesystem::path file = std::filesystem::path(path_) / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file.string();
  }

private:
  static std::string Make() {
    std::string path = TempDirectory() + "corvane-fuzz-XXXXXX";
    if (::mkdtemp(path.data()) == nullptr) throw std::runtime_error("cannot make a scratch folder");
    return std::filesystem::absolute(path).string();
  }

  std::string path_;
};

}  // namespace fuzz
