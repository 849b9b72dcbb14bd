#pragma once
// Files that go along with every mail as they are, beside the page: each one part with
// "Content-Disposition: attachment", its media type read from its content and its file name.
#include <string>
#include <string_view>
#include <vector>

class TIdMessage;

// The media type of a file whose first bytes are these (libmagic), with the charset of a text
// type ("text/plain; charset=utf-8"); "application/octet-stream" for what libmagic cannot name
// and for an empty file.
std::string MediaTypeOfContent(std::string_view firstBytes);

// Adds one attachment part per file, after the message's other parts and in the order given:
// regular files only, each opened and typed here, so a missing or unfit file fails
// ("Cannot open file ...") before anything is sent. The name is the file's last path component,
// in the system code page (RFC 2231 when it is not plain ASCII).
void AddAttachedFiles(TIdMessage& message, const std::vector<std::string>& files);
