/*
 * Edits an ordered vector of lines and joins it into one text. A bad index throws
 * std::out_of_range before any line changes.
 */
#include "platform/StringList.h"

#include <stdexcept>

std::size_t TStringList::Add(std::string line) {
  lines_.push_back(std::move(line));
  return lines_.size() - 1;
}

void TStringList::Insert(std::size_t index, std::string line) {
  // An index equal to the count is valid and appends the line.
  if (index > lines_.size()) throw std::out_of_range("TStringList::Insert");
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(index), std::move(line));
}

void TStringList::Put(std::size_t index, std::string line) { lines_.at(index) = std::move(line); }

void TStringList::Delete(std::size_t index) {
  if (index >= lines_.size()) throw std::out_of_range("TStringList::Delete");
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(index));
}

void TStringList::Assign(const TStringList& source) {
  if (&source != this) lines_ = source.lines_;
}

void TStringList::AddStrings(const TStringList& source) {
  if (&source == this) {
    // A vector may not insert a range of its own elements, as growing can move them while they are
    // read.
    auto copy = lines_;
    lines_.insert(lines_.end(), copy.begin(), copy.end());
  } else {
    lines_.insert(lines_.end(), source.lines_.begin(), source.lines_.end());
  }
}

// The lines "a" and "b" give "a\r\nb\r\n"; an empty list gives an empty text.
std::string TStringList::Text() const {
  std::string text;
  for (const auto& line : lines_) {
    text += line;
    text += "\r\n";
  }
  return text;
}
