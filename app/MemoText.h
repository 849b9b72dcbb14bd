#pragma once
// The rules a memo applies to a loaded text file, shared by the window and the headless command.
#include <string>
#include <string_view>

#include "platform/StringList.h"

// The lines a memo holds for `text`: CR LF, a lone CR and a lone LF each end one line (so LF CR
// ends two), the text ends at its first NUL, and a last empty line is not kept, so Count() is the
// memo's line count. Lines are kept whole, however long.
TStringList MemoLines(std::string_view text);

// Reads the file whole, shared for reading, and returns its memo lines. A file that cannot be
// opened fails with EFOpenError "Cannot open file %s".
TStringList LoadMemoLines(const std::string& path);
