#pragma once
// Lays out running text into lines as a plain-text mail shows it: runs of white space are one blank,
// none at a line's start or end; blocks are kept apart by a line break or by an empty line; list
// items start with their bullet, indented by their depth.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/StringList.h"

class TextLayout {
public:
  // Text whose white space (blank, tab, CR, LF, FF) collapses.
  void Inline(std::string_view text);
  // Text whose blanks and line breaks are kept (CR dropped), as in <pre>.
  void Preformatted(std::string_view text);
  // Ends the line; on a line without text, it leaves an empty line (two <br> in a row).
  void Break();
  // Starts a block: what comes next begins on a new line, after `emptyLines` empty lines (0 or 1)
  // when anything came before. Of several blocks in a row, the widest gap holds.
  void Block(int emptyLines);
  // What goes in front of the next line with text, once (a list item's "- ").
  void Bullet(std::string_view bullet) { bullet_ = bullet; }
  // What goes in front of every line with text from now on (a nested list's indentation).
  void SetIndent(std::string indent) { indent_ = std::move(indent); }
  const std::string& Indent() const { return indent_; }
  // Put between the next text and what the line holds already, if the line goes on (a table
  // cell's " | "); dropped when the line ends first.
  void Separator(std::string_view separator) { separator_ = lineHasText_ ? separator : ""; }

  // The lines, without empty lines at the start or the end.
  TStringList Lines();

private:
  void StartText();
  void EndLine();

  TStringList lines_;
  std::string line_;
  bool lineHasText_ = false;
  bool pendingBlank_ = false;
  int pendingGap_ = -1;  // empty lines still to come before the next text; -1: no block started
  std::string bullet_;
  std::string indent_;
  std::string separator_;
};
