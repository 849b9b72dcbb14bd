#pragma once
// Temporary files: the folder they go in, private files made there race-free, and nameless
// staging files.
#include <string>

#include "platform/Stream.h"

// The temporary directory, ending with "/": TMPDIR if set, else /tmp.
std::string TempDirectory();

// Creates a new empty file, readable and writable by its owner only, named "Corv" and a unique
// suffix in TempDirectory(), and returns its path; the caller deletes it. If no file can be made,
// the directory itself is returned, which no one can open as a file, so opening it for writing
// fails with "Cannot create file".
std::string NewTempFileName();

// A temporary file without a name, in TempDirectory(): made with O_TMPFILE (or, on a file system
// without it, made by mkstemp and unlinked at once), then read and written through its descriptor
// only. No other process can reach or swap it, and however the program ends nothing is left
// behind. A file that cannot be made fails with "Cannot create file <the directory>".
class TStagingFile : public TFileStream {
public:
  TStagingFile();
};
