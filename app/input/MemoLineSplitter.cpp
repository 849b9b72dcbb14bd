/*
 * Cuts text fed in pieces into lines and hands each to the callback; partial_ and afterCR_ carry
 * an unfinished line or a split CR LF from one Feed to the next, and Finish must follow the last
 * piece.
 */
#include "app/input/MemoLineSplitter.h"

bool TMemoLineSplitter::Feed(std::string_view piece) {
  if (ended_) return false;
  const std::size_t nul = piece.find('\0');
  const bool textEnds = nul != std::string_view::npos;
  piece = piece.substr(0, nul);
  if (afterCR_ && !piece.empty()) {
    afterCR_ = false;
    if (piece.front() == '\n') piece.remove_prefix(1);
  }
  while (!piece.empty() && !ended_) {
    std::size_t end = piece.find_first_of("\r\n");
    if (end == std::string_view::npos) {
      partial_.append(piece);
      break;
    }
    // A line that lies whole inside the piece is told as a view into it, without a copy.
    if (partial_.empty()) {
      ended_ = !Emit(piece.substr(0, end));
    } else {
      partial_.append(piece.substr(0, end));
      ended_ = !Emit(partial_);
      partial_.clear();
    }
    if (piece[end] == '\r') {
      // For "a\r" and then "\nb", the CR ends "a" here and the next Feed skips the LF, so no empty
      // line comes between.
      if (end + 1 == piece.size()) afterCR_ = true;
      else if (piece[end + 1] == '\n') ++end;
    }
    piece.remove_prefix(end + 1);
  }
  if (textEnds && !ended_) {
    Finish();
    ended_ = true;
  }
  return !ended_;
}

void TMemoLineSplitter::Finish() {
  if (ended_ || partial_.empty()) return;
  Emit(partial_);
  partial_.clear();
}

bool TMemoLineSplitter::Emit(std::string_view line) { return onLine_(line); }
