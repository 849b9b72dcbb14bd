#include "app/page/PageFolder.h"

#include <algorithm>
#include <system_error>

#include "app/page/ImageUrl.h"

namespace fs = std::filesystem;

namespace {

bool Exists(const fs::path& path) {
  std::error_code ignored;
  return fs::exists(path, ignored);
}

}  // namespace

TPageFolder::TPageFolder(const std::string& folder) {
  std::error_code error;
  folder_ = fs::weakly_canonical(folder.empty() ? fs::current_path() : fs::absolute(folder), error);
  if (error) folder_ = fs::absolute(folder.empty() ? "." : folder).lexically_normal();
}

fs::path TPageFolder::Locate(std::string_view path) const {
  // Lexically, as a browser resolves a URL: "pics/../a.png" is "a.png" whether "pics" exists or not.
  const fs::path asWritten = (folder_ / fs::path(path)).lexically_normal();  // an absolute path replaces the folder
  if (Exists(asWritten)) return asWritten;
  if (const auto decoded = PercentDecoded(path)) {
    const fs::path unescaped = (folder_ / fs::path(*decoded)).lexically_normal();
    if (Exists(unescaped)) return unescaped;
  }
  return asWritten;
}

bool TPageFolder::Contains(const fs::path& file) const {
  std::error_code error;
  const fs::path real = fs::canonical(file, error);
  if (error) return false;
  // Component by component: "/pages2/a.png" is not inside "/pages".
  const auto [inFolder, inFile] = std::mismatch(folder_.begin(), folder_.end(), real.begin(), real.end());
  return inFolder == folder_.end() && inFile != real.end();
}
