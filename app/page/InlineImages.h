#pragma once
// Inline images: references of the form src="<file>" to a .jpg, .jpeg, .bmp or .gif file are
// pointed at a mail part through a cid: URL, and their files are collected to be attached.
#include <string>
#include <string_view>
#include <vector>

#include "platform/StringList.h"

// The window's ImageExtensions: ".jpg", ".jpeg", ".bmp", ".gif", sorted once without regard to case.
TStringList BuildImageExtensions();

// Returns the line to use in the mail and appends to `imageFiles` the file of every reference it
// rewrote, in order. A token holding "src" and a double-quoted path with an extension listed in
// `imageExtensions` (compared without regard to case) becomes src="cid:<path>" as a whole, the path
// taken after its first colon, if any; web addresses ("://" inside, or "//" first) stay as they are.
// A line with a rewritten token comes back as its tokens, each after one blank; any other line
// comes back unchanged, byte for byte. Every appended path is a piece of the line.
std::string RewriteLine(std::string_view line, const TStringList& imageExtensions, TStringList& imageFiles);

// A token that RewriteLine rewrites and the path it takes from it; the token views the line.
struct TClassicImageReference {
  std::string_view token;
  std::string path;
};

// The tokens of the line that RewriteLine rewrites, in order, without rewriting anything.
std::vector<TClassicImageReference> FindClassicImageReferences(std::string_view line,
                                                                const TStringList& imageExtensions);
