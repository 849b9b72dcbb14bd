#pragma once
// Internet message header lines: "name: value", each possibly followed by continuation lines that
// begin with a blank or a tab. Headers are read by name with their continuation lines joined, and
// set by name, which writes the line folded at FoldWidth characters.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/StringList.h"

class TIdHeaderList : public TStringList {
public:
  using TStringList::TStringList;

  static constexpr std::string_view NameSeparator = ": ";  // written between name and value
  static constexpr char NameEnd = ':';  // what ends a name when a line is read
  static constexpr std::size_t FoldWidth = 78;

  // The index of the first line whose name equals `name` without regard to case; npos if none.
  std::size_t FindHeader(std::string_view name) const;
  // The text before the line's first ":"; empty when it has none.
  std::string HeaderNameAt(std::size_t index) const;
  // The value after the first ":" with its continuation lines joined; empty for npos.
  std::string HeaderValueAt(std::size_t index) const;
  std::string HeaderValue(std::string_view name) const { return HeaderValueAt(FindHeader(name)); }
  // Replaces the first header of that name in place (or appends it), folded; an empty value removes it.
  void SetHeader(std::string_view name, std::string_view value);

  // Deletes the continuation lines right after `index`.
  void RemoveContinuationLines(std::size_t index);
  // The lines of `line` folded at FoldWidth: the first line, then continuation lines.
  TStringList FoldHeaderLine(std::string_view line) const;
  // Puts the folded lines of `line` at `index`, `index`+1, ..., replacing the line at `index`.
  void ReplaceWithFolded(std::string_view line, std::size_t index);
};

// The length of the longest line that `line` folds into (see TIdHeaderList::FoldHeaderLine).
std::size_t LongestFoldedLine(std::string_view line);

// Whether `line` continues the header above it: non-empty, and begins with a blank or a tab.
bool IsContinuationLine(std::string_view line);

// Breaks `text` into lines of about `maxCol` characters by inserting `breakText` after the last of
// `breakChars` before the width is passed. Words are never cut, nothing within double quotes breaks,
// and a `breakText` already in the text (or the same with a tab for its final blank) is kept as a
// break of its own. A double-byte character is passed over whole.
std::string WrapHeaderText(std::string_view text, std::string_view breakText, std::string_view breakChars,
                           std::size_t maxCol);
