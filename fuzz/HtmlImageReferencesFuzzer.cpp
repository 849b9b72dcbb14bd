// FindHtmlImageReferences on arbitrary pages (gumbo reads bytes that are no UTF-8 too). Invariants:
// - the references come in page order, do not overlap and lie inside the page;
// - a reference has no blank at either end and is never empty;
// - its URL is its bytes as written unless they hold a character reference ("&").
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzCheck.h"
#include "app/page/HtmlImageReferences.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view page(reinterpret_cast<const char*>(data), size);
  std::size_t previousEnd = 0;
  for (const THtmlImageReference& reference : FindHtmlImageReferences(page)) {
    FUZZ_CHECK(reference.offset >= previousEnd, "references come in page order and do not overlap");
    FUZZ_CHECK(reference.length > 0 && reference.offset + reference.length <= page.size(), "inside the page");
    const std::string_view written = page.substr(reference.offset, reference.length);
    constexpr std::string_view kBlanks = " \t\n\f\r";
    FUZZ_CHECK(kBlanks.find(written.front()) == std::string_view::npos &&
                   kBlanks.find(written.back()) == std::string_view::npos,
               "no blank at either end");
    if (written.find('&') == std::string_view::npos) FUZZ_CHECK(reference.url == written, "the URL as written");
    previousEnd = reference.offset + reference.length;
  }
  return 0;
}
