#pragma once
// The text alternative of a page, as a person would write it: paragraphs and headings apart by an
// empty line, line breaks kept, list items as "- " (nested lists indented), table cells of a row on
// one line apart by " | ", links as "text (url)", images by their alt text; no markup, nothing of
// the head, of scripts, styles or hidden elements; character references decoded.
#include <string_view>

#include "platform/StringList.h"

// The text lines of `pageLines`, whose bytes are in `charset` (a charset name as the page declares
// it, or the system code page's name), in that same charset. A character reference whose character
// the charset cannot hold stays as it was written ("&hearts;" on a Big5 page). A charset the C
// library does not know is read as UTF-8.
TStringList HtmlToText(const TStringList& pageLines, std::string_view charset);
