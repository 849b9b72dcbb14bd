#pragma once
// The memo's line rules (MemoText.h) over a text that arrives in pieces, so that a long file can be
// gone through without holding it: CR LF, a lone CR and a lone LF each end one line, the text ends
// at its first NUL, and a last empty line is not kept.
#include <functional>
#include <string>
#include <string_view>

class TMemoLineSplitter {
public:
  // Told each line in order; returning false ends the text there.
  using OnLine = std::function<bool(std::string_view line)>;
  explicit TMemoLineSplitter(OnLine onLine) : onLine_(std::move(onLine)) {}

  // Takes the next piece of the text; false once the text has ended (a NUL, or OnLine said so),
  // after which pieces are ignored.
  bool Feed(std::string_view piece);
  // The end of the text: the line it ends inside of, if any, is told.
  void Finish();

private:
  bool Emit(std::string_view line);

  OnLine onLine_;
  std::string partial_;  // the start of a line that the previous piece ended inside of
  bool afterCR_ = false;  // the previous piece ended with a CR: an LF first in this one belongs to it
  bool ended_ = false;
};
