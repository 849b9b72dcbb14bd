#pragma once
// The "relaxed" canonicalisation of DKIM (RFC 6376 3.4.2 and 3.4.4): the form of the header fields
// and of the body that a signature covers, so that whitespace changes on the way do not break it.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// A message split at the blank line that ends its header block.
struct MessageSections {
  std::vector<std::string_view> fields;  // each header field whole: its line and continuation lines, CR LF included
  std::string_view body;                 // everything after the blank line
};

// The header fields and the body of `message` (lines ended by CR LF). A message without a blank line
// is all header.
MessageSections SplitMessage(std::string_view message);

// The name of a header field: the text before its ":", without the blanks before the colon.
std::string_view FieldName(std::string_view field);

// `field` in relaxed form: the name in lower case, the value unfolded, every run of blanks and tabs
// one blank, none at the value's ends, no blank around the ":"; then CR LF when `withLineEnd`.
std::string RelaxedHeaderField(std::string_view field, bool withLineEnd = true);

// Feeds the relaxed form of a body to `consume` in pieces: blanks and tabs before a line end are
// dropped, other runs of them become one blank, empty lines at the end are dropped, and a body that
// is not empty ends with CR LF. Lines are ended by CR LF only. Runs of lines that need no change go
// out as one piece, so hashing a mail of encoded lines costs few calls.
void RelaxedBody(std::string_view body, const std::function<void(std::string_view)>& consume);
