#include "app/HtmlToText.h"

#include <gumbo.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/CharsetConverter.h"
#include "app/TextLayout.h"
#include "platform/Locale.h"
#include "platform/TextUtils.h"

namespace {

constexpr std::string_view kUtf8 = "UTF-8";
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";
constexpr std::string_view kCellSeparator = " | ";
constexpr std::string_view kBullet = "- ";
constexpr std::string_view kListIndent = "  ";

using GumboDocument = std::unique_ptr<GumboOutput, void (*)(GumboOutput*)>;

GumboDocument Parse(const std::string& html) {
  return GumboDocument(gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size()),
                       [](GumboOutput* output) { gumbo_destroy_output(&kGumboDefaultOptions, output); });
}

std::string_view Piece(const GumboStringPiece& piece) { return {piece.data, piece.length}; }

std::string_view Attribute(const GumboElement& element, const char* name) {
  const GumboAttribute* attribute = gumbo_get_attribute(&element.attributes, name);
  return attribute ? std::string_view(attribute->value) : std::string_view();
}

// Characters a reader does not see, or sees as a blank, in their plain-text form: a no-break space
// is a blank; soft hyphens, zero-width spaces and joiners and the byte order mark are nothing.
std::string Visible(std::string_view text) {
  static const std::pair<std::string_view, std::string_view> kReplacements[] = {
      {"\xC2\xA0", " "}, {"\xC2\xAD", ""}, {"\xE2\x80\x8B", ""}, {"\xE2\x80\x8C", ""}, {"\xE2\x80\x8D", ""},
      {"\xEF\xBB\xBF", ""}};
  if (text.find_first_of("\xC2\xE2\xEF") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    for (const auto& [from, to] : kReplacements) {
      if (text.substr(i).starts_with(from)) {
        out += to;
        i += from.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

// Elements whose content is no text of the page.
bool IsSkipped(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_HEAD: case GUMBO_TAG_TITLE: case GUMBO_TAG_SCRIPT: case GUMBO_TAG_STYLE:
    case GUMBO_TAG_TEMPLATE: case GUMBO_TAG_IFRAME: case GUMBO_TAG_OBJECT: case GUMBO_TAG_SVG:
    case GUMBO_TAG_SELECT: case GUMBO_TAG_MATH:
      return true;
    default:
      return false;
  }
}

// Blocks set apart by an empty line.
bool IsParagraph(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_P: case GUMBO_TAG_H1: case GUMBO_TAG_H2: case GUMBO_TAG_H3: case GUMBO_TAG_H4:
    case GUMBO_TAG_H5: case GUMBO_TAG_H6: case GUMBO_TAG_TABLE: case GUMBO_TAG_BLOCKQUOTE: case GUMBO_TAG_PRE:
    case GUMBO_TAG_HR: case GUMBO_TAG_DL: case GUMBO_TAG_FIGURE: case GUMBO_TAG_ADDRESS: case GUMBO_TAG_UL:
    case GUMBO_TAG_OL:
      return true;
    default:
      return false;
  }
}

// Blocks that start on a line of their own.
bool IsLineBlock(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_DIV: case GUMBO_TAG_TR: case GUMBO_TAG_LI: case GUMBO_TAG_DT: case GUMBO_TAG_DD:
    case GUMBO_TAG_SECTION: case GUMBO_TAG_ARTICLE: case GUMBO_TAG_HEADER: case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_NAV: case GUMBO_TAG_ASIDE: case GUMBO_TAG_MAIN: case GUMBO_TAG_CENTER:
    case GUMBO_TAG_CAPTION: case GUMBO_TAG_FIGCAPTION: case GUMBO_TAG_FORM: case GUMBO_TAG_FIELDSET:
    case GUMBO_TAG_BODY:
      return true;
    default:
      return false;
  }
}

// An inline style that hides the element (a newsletter's preheader, for instance).
bool IsHidden(const GumboElement& element) {
  std::string style = LowerCaseAscii(Attribute(element, "style"));
  std::erase(style, ' ');
  return style.find("display:none") != std::string::npos || style.find("visibility:hidden") != std::string::npos;
}

// The end of a character reference that starts at `at` ("&"), or `at` when none does: "&name;",
// "&#123;", "&#x7B;", the ";" optional as in HTML.
std::size_t ReferenceEnd(std::string_view text, std::size_t at) {
  std::size_t end = at + 1;
  if (end < text.size() && text[end] == '#') {
    ++end;
    if (end < text.size() && (text[end] == 'x' || text[end] == 'X')) ++end;
  }
  const std::size_t nameStart = end;
  while (end < text.size() && std::isalnum(static_cast<unsigned char>(text[end]))) ++end;
  if (end == nameStart) return at;
  if (end < text.size() && text[end] == ';') ++end;
  return end;
}

// Writes a page's text into a layout. The page is parsed as UTF-8 (converted to it first when it
// is in another charset); the text goes back into the page's charset at the end.
class PageTextWriter {
public:
  explicit PageTextWriter(std::string_view charset) {
    const std::string codePage = CodePageOfCharset(charset);
    if (codePage == kUtf8) return;
    try {
      toUtf8_ = std::make_unique<CharsetConverter>(charset, kUtf8);
      fromUtf8_ = std::make_unique<CharsetConverter>(kUtf8, charset);
    } catch (const std::exception&) {
      toUtf8_.reset();  // an unknown charset: its bytes are taken as UTF-8
      fromUtf8_.reset();
    }
  }

  TStringList Write(const TStringList& pageLines) {
    std::string html;
    for (const std::string& line : pageLines) (html += line) += '\n';
    if (toUtf8_) html = toUtf8_->ConvertLeniently(html, kReplacementCharacter);
    const GumboDocument document = Parse(html);
    Walk(*document->root);
    TStringList lines;
    for (const std::string& line : layout_.Lines()) lines.Add(FromUtf8(line));
    return lines;
  }

private:
  void Walk(const GumboNode& node) {
    switch (node.type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA:
        if (preDepth_ > 0)
          layout_.Preformatted(NodeText(node.v.text));
        else
          layout_.Inline(NodeText(node.v.text));
        break;
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE:
        Element(node.v.element);
        break;
      case GUMBO_NODE_DOCUMENT:
        Children(node.v.document.children);
        break;
      case GUMBO_NODE_COMMENT:
        break;
    }
  }

  void Children(const GumboVector& children) {
    for (unsigned int i = 0; i < children.length; ++i) Walk(*static_cast<const GumboNode*>(children.data[i]));
  }

  void Element(const GumboElement& element) {
    const GumboTag tag = element.tag;
    if (IsSkipped(tag) || IsHidden(element)) return;
    switch (tag) {
      case GUMBO_TAG_BR: layout_.Break(); return;
      case GUMBO_TAG_IMG: layout_.Inline(Visible(Attribute(element, "alt"))); return;
      case GUMBO_TAG_A: Link(element); return;
      case GUMBO_TAG_TD: case GUMBO_TAG_TH:
        layout_.Separator(kCellSeparator);
        Children(element.children);
        return;
      case GUMBO_TAG_UL: case GUMBO_TAG_OL: List(element); return;
      case GUMBO_TAG_LI:
        layout_.Block(0);
        layout_.Bullet(kBullet);
        Children(element.children);
        layout_.Block(0);
        return;
      default: break;
    }
    const int gap = BlockGap(tag);
    if (gap >= 0) layout_.Block(gap);
    if (tag == GUMBO_TAG_PRE) ++preDepth_;
    Children(element.children);
    if (tag == GUMBO_TAG_PRE) --preDepth_;
    if (gap >= 0) layout_.Block(gap);
  }

  // Inside a list, paragraphs keep to their item's lines.
  int BlockGap(GumboTag tag) const {
    if (IsParagraph(tag)) return listDepth_ > 0 ? 0 : 1;
    return IsLineBlock(tag) ? 0 : -1;
  }

  void List(const GumboElement& element) {
    layout_.Block(listDepth_ > 0 ? 0 : 1);
    const std::string outer = layout_.Indent();
    if (listDepth_ > 0) layout_.SetIndent(outer + std::string(kListIndent));
    ++listDepth_;
    Children(element.children);
    --listDepth_;
    layout_.SetIndent(outer);
    layout_.Block(listDepth_ > 0 ? 0 : 1);
  }

  // "text (url)"; the bare text when the address says no more than the text or leads nowhere
  // outside the page; the bare address when the link has no text.
  void Link(const GumboElement& element) {
    const std::string url = Trim(Attribute(element, "href"));
    const std::string text = Trim(LinkText(element.children));
    Children(element.children);
    const std::string lowerUrl = LowerCaseAscii(url);
    if (url.empty() || url.starts_with('#') || lowerUrl.starts_with("javascript:") || url == text ||
        lowerUrl == "mailto:" + LowerCaseAscii(text))
      return;
    layout_.Inline(text.empty() ? url : " (" + url + ")");
  }

  // The text a link shows: its text and its images' alt texts.
  std::string LinkText(const GumboVector& children) {
    std::string text;
    for (unsigned int i = 0; i < children.length; ++i) {
      const auto& child = *static_cast<const GumboNode*>(children.data[i]);
      if (child.type == GUMBO_NODE_TEXT) text += NodeText(child.v.text);
      if (child.type == GUMBO_NODE_ELEMENT) {
        if (child.v.element.tag == GUMBO_TAG_IMG) text += Visible(Attribute(child.v.element, "alt"));
        text += LinkText(child.v.element.children);
      }
    }
    return text;
  }

  // The node's text with its references decoded; on a page in another charset, a reference whose
  // character that charset cannot hold stays as written.
  std::string NodeText(const GumboText& text) {
    std::string decoded = Visible(text.text);
    if (!fromUtf8_ || fromUtf8_->Convert(decoded)) return decoded;
    const std::string_view original = Piece(text.original_text);
    std::string kept;
    std::size_t at = 0;
    while (at < original.size()) {
      const std::size_t amp = original.find('&', at);
      kept += original.substr(at, amp - at);
      if (amp == std::string_view::npos) break;
      const std::size_t end = ReferenceEnd(original, amp);
      if (end == amp) {
        kept += '&';
        at = amp + 1;
        continue;
      }
      const std::string_view reference = original.substr(amp, end - amp);
      const std::string& character = Decoded(reference);
      kept += fromUtf8_->Convert(character) ? std::string_view(character) : reference;
      at = end;
    }
    return kept;
  }

  // What a reference stands for, as the HTML parser reads it; remembered per page.
  const std::string& Decoded(std::string_view reference) {
    auto [entry, added] = references_.try_emplace(std::string(reference));
    if (added) {
      const GumboDocument document = Parse("<p>" + std::string(reference));
      entry->second = Visible(FirstText(*document->root));
    }
    return entry->second;
  }

  static std::string FirstText(const GumboNode& node) {
    if (node.type == GUMBO_NODE_TEXT) return node.v.text.text;
    if (node.type != GUMBO_NODE_ELEMENT) return {};
    for (unsigned int i = 0; i < node.v.element.children.length; ++i) {
      std::string text = FirstText(*static_cast<const GumboNode*>(node.v.element.children.data[i]));
      if (!text.empty()) return text;
    }
    return {};
  }

  // A line back in the page's charset, a character it cannot hold as a numeric reference (an
  // attribute's, such as a link's address or an alt text).
  std::string FromUtf8(const std::string& line) const {
    if (!fromUtf8_) return line;
    if (auto converted = fromUtf8_->Convert(line)) return std::move(*converted);
    std::string out;
    for (std::size_t at = 0; at < line.size();) {
      std::size_t length = 1;
      while (at + length < line.size() && (static_cast<unsigned char>(line[at + length]) & 0xC0) == 0x80) ++length;
      const std::string_view character(line.data() + at, length);
      if (auto converted = fromUtf8_->Convert(character))
        out += *converted;
      else
        out += "&#" + std::to_string(CodePoint(character)) + ";";
      at += length;
    }
    return out;
  }

  static unsigned long CodePoint(std::string_view character) {
    const auto lead = static_cast<unsigned char>(character[0]);
    unsigned long point = character.size() == 1 ? lead : lead & (0x3F >> (character.size() - 1));
    for (std::size_t i = 1; i < character.size(); ++i) point = (point << 6) | (static_cast<unsigned char>(character[i]) & 0x3F);
    return point;
  }

  std::unique_ptr<CharsetConverter> toUtf8_;
  std::unique_ptr<CharsetConverter> fromUtf8_;
  std::map<std::string, std::string> references_;
  TextLayout layout_;
  int preDepth_ = 0;
  int listDepth_ = 0;
};

}  // namespace

TStringList HtmlToText(const TStringList& pageLines, std::string_view charset) {
  return PageTextWriter(charset).Write(pageLines);
}
