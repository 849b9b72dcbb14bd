#include "app/page/TextLayout.h"

#include <algorithm>

namespace {

bool IsHtmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::size_t TrailingEmptyLines(const TStringList& lines) {
  std::size_t count = 0;
  while (count < lines.Count() && lines[lines.Count() - 1 - count].empty()) ++count;
  return count;
}

}  // namespace

void TextLayout::Inline(std::string_view text) {
  for (const char c : text) {
    if (IsHtmlSpace(c)) {
      pendingBlank_ = lineHasText_;
      continue;
    }
    if (!lineHasText_ || !separator_.empty() || pendingBlank_) StartText();
    line_ += c;
  }
}

void TextLayout::Preformatted(std::string_view text) {
  for (const char c : text) {
    if (c == '\r') continue;
    if (c == '\n') {
      Break();
      continue;
    }
    if (!lineHasText_ || !separator_.empty()) StartText();
    line_ += c;
  }
}

// Before the first character of a piece of text: the gap a block asked for, the line's start, the
// separator or blank that joins it to the text before.
void TextLayout::StartText() {
  if (pendingGap_ >= 0) {
    if (lineHasText_) EndLine();
    if (!lines_.Empty())
      for (auto have = TrailingEmptyLines(lines_); have < static_cast<std::size_t>(pendingGap_); ++have) lines_.Add("");
    pendingGap_ = -1;
  }
  if (!lineHasText_) {
    line_ = indent_ + bullet_;
    bullet_.clear();
    lineHasText_ = true;
  } else if (!separator_.empty()) {
    line_ += separator_;
  } else if (pendingBlank_) {
    line_ += ' ';
  }
  separator_.clear();
  pendingBlank_ = false;
}

void TextLayout::EndLine() {
  while (!line_.empty() && line_.back() == ' ') line_.pop_back();
  lines_.Add(std::move(line_));
  line_.clear();
  lineHasText_ = false;
  pendingBlank_ = false;
  separator_.clear();
}

void TextLayout::Break() {
  if (pendingGap_ >= 0 && !lineHasText_) return;  // a break right at a block's start adds nothing
  if (!lineHasText_ && lines_.Empty()) return;    // nor one before any text
  EndLine();
}

void TextLayout::Block(int emptyLines) {
  if (lineHasText_) EndLine();
  separator_.clear();
  pendingBlank_ = false;
  pendingGap_ = std::max(pendingGap_, emptyLines);
}

TStringList TextLayout::Lines() {
  if (lineHasText_) EndLine();
  while (!lines_.Empty() && lines_[lines_.Count() - 1].empty()) lines_.Delete(lines_.Count() - 1);
  return lines_;
}
