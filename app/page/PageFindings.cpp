#include "app/page/PageFindings.h"

#include <cctype>
#include <vector>

#include "app/page/HtmlDocument.h"
#include "platform/TextUtils.h"

namespace {

// The URL's scheme, lower case ("https"), or empty when it has none (RFC 3986: a letter, then
// letters, digits, "+", "-" or ".", then ":").
std::string SchemeOf(std::string_view url) {
  if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0]))) return {};
  for (std::size_t i = 1; i < url.size(); ++i) {
    const auto c = static_cast<unsigned char>(url[i]);
    if (c == ':') return LowerCaseAscii(url.substr(0, i));
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return {};
  }
  return {};
}

bool IsLocalLink(std::string_view value) {
  const std::string trimmed = Trim(value);
  const std::string_view href = trimmed;
  if (href.empty() || href.starts_with('#') || href.starts_with("{{") || href.starts_with("//")) return false;
  const std::string scheme = SchemeOf(href);
  return scheme.empty() || scheme == "file";
}

const GumboAttribute* Attribute(const GumboElement& element, const char* name) {
  return gumbo_get_attribute(&element.attributes, name);
}

void Inspect(const GumboElement& element, PageFindings& findings) {
  if (element.tag == GUMBO_TAG_IMG && Attribute(element, "alt") == nullptr) {
    const GumboAttribute* src = Attribute(element, "src");
    findings.imagesWithoutAlt.emplace_back(src ? src->value : "");
  }
  if (element.tag == GUMBO_TAG_A || element.tag == GUMBO_TAG_AREA) {
    if (const GumboAttribute* href = Attribute(element, "href"); href && IsLocalLink(href->value))
      findings.localLinks.emplace_back(href->value);
  }
}

}  // namespace

PageFindings FindPageFindings(const TStringList& pageLines) {
  std::string html;
  for (const std::string& line : pageLines) (html += line) += '\n';
  const HtmlDocument document = ParseHtml(html);
  PageFindings findings;
  // Depth first without recursion: a page may nest elements deeper than the stack would allow.
  std::vector<const GumboNode*> pending{document->root};
  while (!pending.empty()) {
    const GumboNode* node = pending.back();
    pending.pop_back();
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) continue;
    const GumboElement& element = node->v.element;
    // An <a> left open is copied by the parser into each block that follows: the page holds it once.
    constexpr unsigned kCopies = GUMBO_INSERTION_RECONSTRUCTED_FORMATTING_ELEMENT | GUMBO_INSERTION_ADOPTION_AGENCY_CLONED;
    if ((node->parse_flags & kCopies) == 0) Inspect(element, findings);
    for (unsigned i = element.children.length; i > 0; --i)
      pending.push_back(static_cast<const GumboNode*>(element.children.data[i - 1]));
  }
  return findings;
}
