#pragma once
// Makes a folder the process's working directory for the life of the holder, then puts the
// previous one back. The send run holds one on the page's folder: the writer opens each image by
// the path written in the page, and a relative path has to resolve against the page's folder
// whichever file was loaded last, while the attachment keeps that path as its name and content-id.
#include <string>
#include <string_view>

inline constexpr std::string_view SFolderError = "Cannot open folder %s";

class TWorkingFolder {
public:
  // An empty folder leaves the working directory as it is. A folder that cannot be entered fails
  // with Exception "Cannot open folder %s".
  explicit TWorkingFolder(const std::string& folder);
  ~TWorkingFolder();
  TWorkingFolder(const TWorkingFolder&) = delete;
  TWorkingFolder& operator=(const TWorkingFolder&) = delete;

private:
  int previous_ = -1;  // the previous working directory, held open so it is found again even if renamed
};
