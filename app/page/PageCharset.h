#pragma once
// The charset of the page's HTML part. Without one, RFC 2045 readers take the text as US-ASCII and
// show a Big5 or UTF-8 page as garbage.
#include <string>

#include "platform/StringList.h"

// The charset the page declares: in the first line holding "<meta" and after it "charset=" (both
// without regard to case), what follows "charset=" after one optional quote, up to the first
// character that is not a letter, digit, "-", "_", "." or ":". Empty when there is none, and when
// that name is longer than 40 characters, the most a charset name has (RFC 2978): the part's
// Content-Type line carries it whole, and a page could make that line longer than a mail line may be.
std::string DeclaredCharset(const TStringList& pageLines);

// The declared charset, else the name of the system code page.
std::string PageCharset(const TStringList& pageLines);
