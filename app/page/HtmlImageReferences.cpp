#include "app/page/HtmlImageReferences.h"

#include <gumbo.h>

#include <algorithm>
#include <map>

#include "platform/TextUtils.h"

namespace {

constexpr std::string_view kHtmlBlanks = " \t\n\f\r";

std::string_view View(const GumboStringPiece& piece) {
  return piece.data ? std::string_view(piece.data, piece.length) : std::string_view();
}

// One gumbo parse of `markup`, freed with the object. The tree points into `markup`.
class TGumboParse {
public:
  TGumboParse(std::string_view markup, GumboTag fragmentContext) : options_(kGumboDefaultOptions) {
    options_.fragment_context = fragmentContext;
    output_ = gumbo_parse_with_options(&options_, markup.data(), markup.size());
  }
  ~TGumboParse() { gumbo_destroy_output(&options_, output_); }
  TGumboParse(const TGumboParse&) = delete;
  TGumboParse& operator=(const TGumboParse&) = delete;

  const GumboNode& Document() const { return *output_->document; }

private:
  GumboOptions options_;
  GumboOutput* output_;
};

const GumboVector* Children(const GumboNode& node) {
  if (node.type == GUMBO_NODE_ELEMENT) return &node.v.element.children;
  if (node.type == GUMBO_NODE_DOCUMENT) return &node.v.document.children;
  return nullptr;
}

const GumboAttribute* FindAttribute(const GumboElement& element, const char* name) {
  return gumbo_get_attribute(&element.attributes, name);
}

const GumboAttribute* FirstImgAttribute(const GumboNode& node, const char* name) {
  if (node.type == GUMBO_NODE_ELEMENT && node.v.element.tag == GUMBO_TAG_IMG)
    return FindAttribute(node.v.element, name);
  if (const GumboVector* children = Children(node))
    for (unsigned i = 0; i < children->length; ++i)
      if (const auto* found = FirstImgAttribute(*static_cast<const GumboNode*>(children->data[i]), name)) return found;
  return nullptr;
}

// The text of an attribute value with its character references decoded, as gumbo decodes them:
// it reads the text as the value of an attribute of a document of its own.
std::string DecodeAttributeText(std::string_view raw) {
  if (raw.find('&') == std::string_view::npos) return std::string(raw);
  std::string markup = "<img alt=\"";
  for (const char c : raw) markup += c == '"' ? std::string_view("&quot;") : std::string_view(&c, 1);
  markup += "\">";
  const TGumboParse parse(markup, GUMBO_TAG_LAST);
  const GumboAttribute* alt = FirstImgAttribute(parse.Document(), "alt");
  return alt ? std::string(alt->value) : std::string(raw);
}

// The element's name as written ("v:fill"), empty for elements the parser made up.
std::string_view WrittenTagName(const GumboElement& element) {
  std::string_view tag = View(element.original_tag);
  if (!tag.starts_with('<')) return {};
  tag.remove_prefix(1);
  return tag.substr(0, tag.find_first_of(" \t\n\f\r/>"));
}

bool IsVmlElement(const GumboElement& element) {
  const std::string_view name = WrittenTagName(element);
  return name.size() > 2 && SameText(name.substr(0, 2), "v:");
}

bool LoadsSrcAsImage(const GumboElement& element) {
  if (element.tag == GUMBO_TAG_IMG) return true;
  if (element.tag == GUMBO_TAG_INPUT) {
    const GumboAttribute* type = FindAttribute(element, "type");
    return type && SameText(Trim(type->value), "image");
  }
  return IsVmlElement(element);
}

bool IsCssIdentifierChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         u >= 0x80;
}

// The length of the quote that opens at `at`: a quote character, or in an attribute also the
// character reference of one (a style serialised by a browser quotes its url() with &quot;).
std::size_t QuoteLength(std::string_view css, std::size_t at, bool inAttribute) {
  if (at >= css.size()) return 0;
  if (css[at] == '"' || css[at] == '\'') return 1;
  if (!inAttribute || css[at] != '&') return 0;
  for (const std::string_view entity : {"&quot;", "&#34;", "&#x22;", "&apos;", "&#39;", "&#x27;"})
    if (css.substr(at, entity.size()) == entity) return entity.size();
  return 0;
}

// Collects the references of one page; the views it is given all point into that page.
class TReferenceCollector {
public:
  explicit TReferenceCollector(std::string_view page) : page_(page) {}

  void VisitMarkup(std::string_view markup, GumboTag fragmentContext) {
    const TGumboParse parse(markup, fragmentContext);
    Visit(parse.Document());
  }

  std::vector<THtmlImageReference> Take() {
    std::vector<THtmlImageReference> references;
    references.reserve(found_.size());
    for (auto& [offset, reference] : found_) references.push_back(std::move(reference));
    return references;
  }

private:
  void Visit(const GumboNode& node) {
    if (node.type == GUMBO_NODE_TEMPLATE) return;  // inert content: nothing in it is shown
    if (node.type == GUMBO_NODE_COMMENT) VisitComment(View(node.v.text.original_text));
    if (node.type == GUMBO_NODE_ELEMENT) VisitElement(node.v.element);
    if (const GumboVector* children = Children(node))
      for (unsigned i = 0; i < children->length; ++i) Visit(*static_cast<const GumboNode*>(children->data[i]));
  }

  void VisitElement(const GumboElement& element) {
    for (unsigned i = 0; i < element.attributes.length; ++i) {
      const auto& attribute = *static_cast<const GumboAttribute*>(element.attributes.data[i]);
      const std::string_view name = attribute.name;
      const std::string_view value = Unquoted(View(attribute.original_value));
      if ((name == "src" && LoadsSrcAsImage(element)) || name == "background") AddUrl(value, true);
      else if (name == "srcset") AddSrcset(value);
      else if (name == "style") AddCssUrls(value, true);
    }
    if (element.tag == GUMBO_TAG_STYLE)
      for (unsigned i = 0; i < element.children.length; ++i) {
        const auto& child = *static_cast<const GumboNode*>(element.children.data[i]);
        if (child.type == GUMBO_NODE_TEXT || child.type == GUMBO_NODE_WHITESPACE)
          AddCssUrls(View(child.v.text.original_text), false);  // a style sheet decodes no references
      }
  }

  // <!--[if mso]> markup <![endif]-->: the markup is read as the content of a template, the
  // context that accepts any element, table cells included.
  void VisitComment(std::string_view comment) {
    if (!comment.starts_with("<!--")) return;
    std::string_view body = comment.substr(4);
    body.remove_prefix(std::min(body.size(), body.find_first_not_of(kHtmlBlanks)));
    if (!SameText(body.substr(0, 3), "[if")) return;
    const std::size_t open = body.find("]>");
    if (open == std::string_view::npos) return;
    body.remove_prefix(open + 2);
    body = body.substr(0, std::min(body.size(), body.rfind("<![endif]")));
    if (!body.empty()) VisitMarkup(body, GUMBO_TAG_TEMPLATE);
  }

  static std::string_view Unquoted(std::string_view value) {
    if (value.empty() || (value[0] != '"' && value[0] != '\'')) return value;
    const char quote = value[0];
    value.remove_prefix(1);
    if (!value.empty() && value.back() == quote) value.remove_suffix(1);
    return value;
  }

  // `raw` lies in the page; blanks around it are not part of the URL.
  void AddUrl(std::string_view raw, bool decode) {
    const std::size_t first = raw.find_first_not_of(kHtmlBlanks);
    if (first == std::string_view::npos) return;
    raw = raw.substr(first, raw.find_last_not_of(kHtmlBlanks) + 1 - first);
    if (raw.data() < page_.data() || raw.data() + raw.size() > page_.data() + page_.size()) return;
    const auto offset = static_cast<std::size_t>(raw.data() - page_.data());
    found_.try_emplace(offset, THtmlImageReference{offset, raw.size(), decode ? DecodeAttributeText(raw) : std::string(raw)});
  }

  // The HTML rules for srcset: candidates are separated by commas; each is a URL (up to a blank)
  // and an optional descriptor; commas that end a URL belong to the separator.
  void AddSrcset(std::string_view srcset) {
    std::size_t at = 0;
    while (at < srcset.size()) {
      at = srcset.find_first_not_of(" \t\n\f\r,", at);
      if (at == std::string_view::npos) return;
      std::size_t end = std::min(srcset.size(), srcset.find_first_of(kHtmlBlanks, at));
      std::string_view url = srcset.substr(at, end - at);
      const bool endsCandidate = url.ends_with(',');
      while (url.ends_with(',')) url.remove_suffix(1);
      AddUrl(url, true);
      at = end;
      if (!endsCandidate) at = SkipDescriptor(srcset, at);
    }
  }

  // From after a candidate's URL to after the comma that ends its descriptor (not one in brackets).
  static std::size_t SkipDescriptor(std::string_view srcset, std::size_t at) {
    int depth = 0;
    for (; at < srcset.size(); ++at) {
      if (srcset[at] == '(') ++depth;
      else if (srcset[at] == ')' && depth > 0) --depth;
      else if (srcset[at] == ',' && depth == 0) return at + 1;
    }
    return at;
  }

  // url(...) outside comments and strings. No CSS escapes are read: in a Big5 or Shift_JIS page a
  // backslash is as often the second byte of a character.
  void AddCssUrls(std::string_view css, bool inAttribute) {
    std::size_t at = 0;
    while (at < css.size()) {
      if (css.substr(at, 2) == "/*") {
        const std::size_t end = css.find("*/", at + 2);
        at = end == std::string_view::npos ? css.size() : end + 2;
      } else if (css[at] == '"' || css[at] == '\'') {
        const std::size_t end = css.find(css[at], at + 1);
        at = end == std::string_view::npos ? css.size() : end + 1;
      } else if (SameText(css.substr(at, 4), "url(") && (at == 0 || !IsCssIdentifierChar(css[at - 1]))) {
        at = AddCssUrl(css, at + 4, inAttribute);
      } else {
        ++at;
      }
    }
  }

  // The URL of one url( whose bracket ends before `from`; returns where the scan goes on.
  std::size_t AddCssUrl(std::string_view css, std::size_t from, bool inAttribute) {
    from = std::min(css.size(), css.find_first_not_of(kHtmlBlanks, from));
    if (const std::size_t quoteLength = QuoteLength(css, from, inAttribute)) {
      const std::string_view quote = css.substr(from, quoteLength);
      const std::size_t start = from + quoteLength;
      const std::size_t close = css.find(quote, start);
      if (close == std::string_view::npos) return css.size();
      AddUrl(css.substr(start, close - start), inAttribute);
      return close + quoteLength;
    }
    const std::size_t close = std::min(css.size(), css.find(')', from));
    AddUrl(css.substr(from, close - from), inAttribute);
    return close;
  }

  std::string_view page_;
  std::map<std::size_t, THtmlImageReference> found_;  // by offset: an element the parser rebuilds repeats its attributes
};

}  // namespace

std::vector<THtmlImageReference> FindHtmlImageReferences(std::string_view page) {
  TReferenceCollector collector(page);
  collector.VisitMarkup(page, GUMBO_TAG_LAST);
  return collector.Take();
}
