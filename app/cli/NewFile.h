#pragma once
// A file the command writes for the user (an export, a report): always a new one, never written
// over one that is there (O_EXCL), and removed again when it could not be written whole.
#include <string>
#include <string_view>

#include "platform/Exception.h"

inline constexpr std::string_view SNewFileExists = "The file %s is there already; name a new one";
inline constexpr std::string_view SNewFileFailed = "Cannot write %s: %s";

// The file could not be made (it is there, or its folder cannot be written): nothing was written.
class ENewFileRefused : public Exception {
public:
  using Exception::Exception;
};

// Writes `text` to a new file at `path`; fails with ENewFileRefused when it cannot be made, or with
// Exception (SNewFileFailed) when writing fails, the file then removed.
void WriteNewFile(const std::string& path, std::string_view text);
