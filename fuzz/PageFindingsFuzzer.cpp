// FindPageFindings on arbitrary pages, cut into lines at LF as a loaded page is. Invariants:
// - no more images without alt than "<img" in the page, no more local links than "href";
// - a local link is never a fragment, a merge field or an https: URL.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "app/page/PageFindings.h"
#include "platform/TextUtils.h"

namespace {

std::size_t Occurrences(const std::string& text, std::string_view piece) {
  std::size_t count = 0;
  for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string page(reinterpret_cast<const char*>(data), size);
  TStringList lines;
  std::size_t start = 0;
  for (std::size_t end; (end = page.find('\n', start)) != std::string::npos; start = end + 1)
    lines.Add(page.substr(start, end - start));
  lines.Add(page.substr(start));
  const PageFindings findings = FindPageFindings(lines);
  const std::string lower = LowerCaseAscii(page);
  // A character reference can spell neither "<img" nor an attribute name, so the raw text bounds them.
  FUZZ_CHECK(findings.imagesWithoutAlt.size() <= Occurrences(lower, "<img") + Occurrences(lower, "<image"),
             "an image without alt is an <img> of the page");
  FUZZ_CHECK(findings.localLinks.size() <= Occurrences(lower, "href"), "a local link is an href of the page");
  for (const std::string& link : findings.localLinks) {
    const std::string trimmed = Trim(link);
    FUZZ_CHECK(!trimmed.empty() && !trimmed.starts_with('#') && !trimmed.starts_with("{{"),
               "fragments and merge fields are no local links");
    FUZZ_CHECK(!LowerCaseAscii(trimmed).starts_with("https:"), "an https URL is no local link");
  }
  return 0;
}
