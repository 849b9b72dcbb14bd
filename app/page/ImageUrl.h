#pragma once
// Reading an image URL of a page as a browser on the author's machine reads it: which URLs name
// files beside the page, and which file.
#include <optional>
#include <string>
#include <string_view>

// Whether the URL names a file beside the page. Web addresses (http:, https:), data: and cid: URLs
// and any other URL with a scheme, "//host/..." addresses, empty URLs and bare "#fragment"s do not:
// the recipient's program fetches or already has what they name.
bool IsLocalUrl(std::string_view url);

// The path a local URL names: the URL up to its query ("?") or fragment ("#").
std::string_view LocalUrlPath(std::string_view url);

// The path with its %XX escapes decoded, or nothing when it holds none.
std::optional<std::string> PercentDecoded(std::string_view path);
