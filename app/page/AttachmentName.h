#pragma once
// How an inline image's part names its file: the text written after "name" and "filename" in the
// part's header.
#include <string>
#include <string_view>

// `="logo.png"` for a name of printable ASCII without quote or backslash; otherwise RFC 2231's
// `*=<charset>''<name with every other byte %XX-escaped>`, e.g. `*=Big5''%A4%A4.png`, the charset
// being the one the name's bytes are written in.
std::string FileNameParameter(std::string_view name, std::string_view charset);
