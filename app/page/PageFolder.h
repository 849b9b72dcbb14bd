#pragma once
// The folder a page's relative image paths resolve in, and the check that keeps the images a page
// makes the program mail inside that folder.
#include <filesystem>
#include <string>
#include <string_view>

class TPageFolder {
public:
  // An empty folder is the current directory.
  explicit TPageFolder(const std::string& folder);

  // The file a local path names: an absolute path as it is, a relative one in the folder, with "."
  // and ".." taken away as a browser takes them from a URL. When the
  // path as written names nothing but its %XX escapes decoded do (a browser decodes them), the
  // decoded one.
  std::filesystem::path Locate(std::string_view path) const;

  // Whether the existing `file` lies inside the folder once every symbolic link and ".." on the
  // way is resolved.
  bool Contains(const std::filesystem::path& file) const;

private:
  std::filesystem::path folder_;  // absolute, links resolved as far as it exists
};
