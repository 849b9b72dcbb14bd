#include "message/IdHeaderList.h"

#include <algorithm>

#include "platform/Locale.h"
#include "platform/TextUtils.h"

bool IsContinuationLine(std::string_view line) {
  return !line.empty() && (line.front() == ' ' || line.front() == '\t');
}

std::size_t TIdHeaderList::FindHeader(std::string_view name) const {
  for (std::size_t i = 0; i < Count(); ++i)
    if (SameText(HeaderNameAt(i), name)) return i;
  return std::string::npos;
}

std::string TIdHeaderList::HeaderNameAt(std::size_t index) const {
  const std::string& line = Strings(index);
  const std::size_t colon = FindChar(line, NameEnd);
  return colon == std::string::npos ? std::string() : line.substr(0, colon);
}

std::string TIdHeaderList::HeaderValueAt(std::size_t index) const {
  if (index == std::string::npos) return {};
  const std::string& line = Strings(index);
  std::string value = line.substr(std::min(HeaderNameAt(index).size() + 1, line.size()));
  for (std::size_t next = index + 1; next < Count() && IsContinuationLine(Strings(next)); ++next) {
    if (value.empty() || (value.back() != ' ' && value.back() != '\t')) value += ' ';
    value += TrimLeft(Strings(next));
  }
  return TrimLeft(value);
}

void TIdHeaderList::SetHeader(std::string_view name, std::string_view value) {
  std::size_t index = FindHeader(name);
  if (value.empty()) {
    if (index == std::string::npos) return;
    RemoveContinuationLines(index);
    Delete(index);
    return;
  }
  if (index == std::string::npos) index = Add("");
  RemoveContinuationLines(index);
  ReplaceWithFolded(std::string(name).append(NameSeparator).append(value), index);
}

void TIdHeaderList::RemoveContinuationLines(std::size_t index) {
  while (index + 1 < Count() && IsContinuationLine(Strings(index + 1))) Delete(index + 1);
}

TStringList TIdHeaderList::FoldHeaderLine(std::string_view line) const {
  const std::string wrapped = WrapHeaderText(line, "\r\n ", "\t ", FoldWidth);
  TStringList lines;
  if (wrapped.empty()) return lines;
  for (std::size_t start = 0;;) {
    const std::size_t end = wrapped.find("\r\n", start);
    std::string piece = TrimRight(std::string_view(wrapped).substr(start, end - start));
    // A later piece of nothing but blanks and control characters would trim to an empty line,
    // which ends the header block; its bytes read as blanks anyway, so it is left out.
    if (start == 0 || !piece.empty()) lines.Add(std::move(piece));
    if (end == std::string::npos) return lines;
    start = end + 2;
  }
}

std::size_t LongestFoldedLine(std::string_view line) {
  std::size_t longest = 0;
  for (const std::string& folded : TIdHeaderList().FoldHeaderLine(line)) longest = std::max(longest, folded.size());
  return longest;
}

// Inserting the folded lines one by one at `index` would move every line inserted before again:
// minutes for a header folded into a hundred thousand lines. So the lines after `index` move once.
void TIdHeaderList::ReplaceWithFolded(std::string_view line, std::size_t index) {
  const TStringList folded = FoldHeaderLine(line);
  if (folded.Empty()) return;
  TStringList after;
  for (std::size_t i = index + 1; i < Count(); ++i) after.Add(Strings(i));
  while (Count() > index + 1) Delete(Count() - 1);
  Put(index, folded[0]);
  for (std::size_t i = 1; i < folded.Count(); ++i) Add(folded[i]);
  AddStrings(after);
}

namespace {

// Whether `text` holds, at `pos`, a break that is already there: `breakText` (without regard to
// case), or `breakText` with a tab in place of its final blank, as encoded words are folded.
bool IsExistingBreak(std::string_view text, std::size_t pos, std::string_view breakText) {
  const std::string_view here = text.substr(pos, breakText.size());
  if (SameText(here, breakText)) return true;
  const std::size_t last = breakText.size() - 1;
  return here.size() == breakText.size() && breakText[last] == ' ' && here[last] == '\t' &&
         SameText(here.substr(0, last), breakText.substr(0, last));
}

}  // namespace

// Positions: `pos` and `lineStart` are 0-based indices into text; `breakEnd` is the index just
// past the last break character (0: none yet), so the current line's piece is [lineStart, breakEnd).
std::string WrapHeaderText(std::string_view text, std::string_view breakText, std::string_view breakChars,
                           std::size_t maxCol) {
  const std::size_t n = text.size();
  std::size_t col = 1, pos = 0, lineStart = 0, breakEnd = 0;
  bool inQuote = false, existingBreak = false;
  std::string result;
  while (pos < n) {
    const char c = text[pos];
    if (IsLeadByte(static_cast<unsigned char>(c))) {
      ++pos;  // the trail byte goes with its lead byte
      ++col;
    } else if (!breakText.empty() && c == breakText.front()) {
      if (!inQuote) {
        existingBreak = IsExistingBreak(text, pos, breakText);
        if (existingBreak) {
          pos += breakText.size() - 1;
          breakEnd = pos + 1;
        }
      }
    } else if (breakChars.find(c) != std::string_view::npos) {
      if (!inQuote) breakEnd = pos + 1;
    } else if (c == '"') {
      inQuote = !inQuote;
    }
    ++pos;
    ++col;
    if (!inQuote && (existingBreak || (col > maxCol && breakEnd > lineStart + 1))) {
      col = pos + 1 - breakEnd;
      result.append(text.substr(lineStart, breakEnd - lineStart));
      if (c != '"') {
        // blanks and line ends after the break move the scan on; they still start the next piece
        while (pos < n && (breakChars.find(text[pos]) != std::string_view::npos || text[pos] == '\r' ||
                           text[pos] == '\n'))
          ++pos;
      }
      if (!existingBreak && pos + 1 < n) result.append(breakText);
      lineStart = breakEnd;
      ++breakEnd;
      existingBreak = false;
    }
  }
  result.append(text.substr(std::min(lineStart, n)));
  return result;
}
