#pragma once
// A private folder for one test's store files, removed with everything in it when the test ends.
#include <unistd.h>

#include <filesystem>
#include <string>

class StoreFolder {
public:
  StoreFolder() {
    static int serial = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("corvane-store-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~StoreFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  StoreFolder(const StoreFolder&) = delete;
  StoreFolder& operator=(const StoreFolder&) = delete;

  std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
  std::filesystem::path path_;
};
