#pragma once
// Temporary files: the folder they go in, and private files made there race-free.
#include <string>

// The temporary directory, ending with "/": TMPDIR if set, else /tmp.
std::string TempDirectory();

// Creates a new empty file, readable and writable by its owner only, named "Corv" and a unique
// suffix in TempDirectory(), and returns its path; the caller deletes it. If no file can be made,
// the directory itself is returned, which no one can open as a file, so opening it for writing
// fails with "Cannot create file".
std::string NewTempFileName();

// A temporary file made by NewTempFileName that is deleted when the holder goes, however the
// scope is left.
class TIdTempFile {
public:
  TIdTempFile();
  ~TIdTempFile();
  TIdTempFile(const TIdTempFile&) = delete;
  TIdTempFile& operator=(const TIdTempFile&) = delete;

  const std::string& Path() const { return path_; }

private:
  std::string path_;
  bool created_ = false;
};
