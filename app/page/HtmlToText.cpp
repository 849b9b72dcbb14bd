#include "app/page/HtmlToText.h"

#include <algorithm>
#include <string>

#include "app/page/HtmlDocument.h"
#include "app/page/PageCharsetText.h"
#include "app/page/TextLayout.h"
#include "platform/TextUtils.h"

namespace {

constexpr std::string_view kCellSeparator = " | ";
constexpr std::string_view kBullet = "- ";
constexpr std::string_view kListIndent = "  ";

std::string_view Attribute(const GumboElement& element, const char* name) {
  const GumboAttribute* attribute = gumbo_get_attribute(&element.attributes, name);
  return attribute ? std::string_view(attribute->value) : std::string_view();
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

// Writes a page's text into a layout. The page is parsed as UTF-8 (converted to it first when it
// is in another charset, PageCharsetText.h); the text goes back into the page's charset at the end.
class PageTextWriter {
public:
  explicit PageTextWriter(std::string_view charset) : charset_(charset) {}

  TStringList Write(const TStringList& pageLines) {
    std::string html;
    for (const std::string& line : pageLines) (html += line) += '\n';
    const std::string utf8 = charset_.ToUtf8(std::move(html));  // the parse points into it
    const HtmlDocument document = ParseHtml(utf8);
    Walk(*document->root);
    TStringList lines;
    for (const std::string& line : layout_.Lines()) lines.Add(charset_.FromUtf8(line));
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
      case GUMBO_TAG_IMG: layout_.Inline(VisibleText(Attribute(element, "alt"))); return;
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
        if (child.v.element.tag == GUMBO_TAG_IMG) text += VisibleText(Attribute(child.v.element, "alt"));
        text += LinkText(child.v.element.children);
      }
    }
    return text;
  }

  std::string NodeText(const GumboText& text) { return charset_.Text(text.text, Piece(text.original_text)); }

  PageCharsetText charset_;
  TextLayout layout_;
  int preDepth_ = 0;
  int listDepth_ = 0;
};

}  // namespace

TStringList HtmlToText(const TStringList& pageLines, std::string_view charset) {
  return PageTextWriter(charset).Write(pageLines);
}
