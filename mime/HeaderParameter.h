#pragma once
// A MIME parameter written on lines of its own below its header line ("        name=..."): one line
// as always, or RFC 2231 continuations when that line would pass what a header line may hold.
#include <string_view>

#include "platform/StringList.h"

// The lines that carry parameter `attribute` after `indent`. `value` is what follows the attribute:
// `="text"` (a quoted-string) or RFC 2231's `*=charset''text` (with %XX escapes). When
// indent + attribute + value fits within MaxHeaderLineLength it is that one line; otherwise the text
// goes in pieces as `attribute*0="..."`, `attribute*1="..."` (or `attribute*0*=charset''...`,
// `attribute*1*=...`), one per line, all but the last ending in ";". No piece splits an escape pair,
// a double-byte character of the recorded code page or a %XX escape; a reader joins the pieces back.
TStringList ParameterLines(std::string_view indent, std::string_view attribute, std::string_view value);
