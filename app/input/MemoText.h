#pragma once
// The rules a memo applies to a loaded text file, shared by the window and the headless command.
#include <string>
#include <string_view>

#include "platform/Exception.h"
#include "platform/StringList.h"

// A file refused because its bytes are no text of the code page: UTF-16 or a NUL byte. Loading
// such a file would cut it at the first NUL without a word.
inline constexpr std::string_view SNotCodePageText =
    "Cannot load %s: line %s %s; save it as UTF-8 or in the system code page";

class ENotCodePageText : public EStreamError {
public:
  using EStreamError::EStreamError;
};

// The lines a memo holds for `text`: CR LF, a lone CR and a lone LF each end one line (so LF CR
// ends two), the text ends at its first NUL, and a last empty line is not kept, so Count() is the
// memo's line count. Lines are kept whole, however long.
TStringList MemoLines(std::string_view text);

// Reads the file whole, shared for reading, and returns its memo lines. A file that cannot be
// opened fails with EFOpenError "Cannot open file %s"; a file that starts with a UTF-16
// byte-order mark or holds a NUL byte fails with ENotCodePageText, naming the file and the line.
TStringList LoadMemoLines(const std::string& path);

// LoadMemoLines for the address list: a UTF-8 byte-order mark at its start is dropped, as it
// would otherwise become part of the first address.
TStringList LoadAddressLines(const std::string& path);
