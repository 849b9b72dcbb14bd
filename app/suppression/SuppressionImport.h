#pragma once
// The entries of a file to import into the store: one address or @domain a line (blank lines and
// lines starting with "#" passed over), or, with a column named, a CSV list with a header row whose
// column holds them (rows where it is empty passed over). Every entry is checked before any is
// imported, so a file with one bad line imports nothing.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/StringList.h"

inline constexpr std::string_view SImportLine = "Line %s of %s: %s";

// The normalised entries of the file's `lines` (as LoadAddressLines reads them), each once, in the
// file's order. Fails with ESuppressionEntry SImportLine naming the first bad line of `fileName`,
// or with ECsvListError for a CSV file that cannot be read.
std::vector<std::string> ReadSuppressionImport(const TStringList& lines, std::string_view fileName,
                                               const std::optional<std::string>& column);
