/*
 * Taking an item only advances an index; the bytes stay until the last item is taken.
 */
#include "coders/IdOutputQueue.h"

#include <charconv>

void TIdOutputQueue::Add(int code, std::string_view text) {
  starts_.push_back(bytes_.size());
  char digits[16];
  auto end = std::to_chars(digits, digits + sizeof digits, code).ptr;
  bytes_.append(digits, end).append(1, ';').append(text);
}

// The view points into bytes_, so a later Add or Clear can invalidate it.
std::string_view TIdOutputQueue::First() const {
  std::size_t begin = starts_[first_];
  std::size_t end = first_ + 1 < starts_.size() ? starts_[first_ + 1] : bytes_.size();
  return std::string_view(bytes_).substr(begin, end - begin);
}

void TIdOutputQueue::RemoveFirst() {
  // Needs a non-empty queue, or first_ would pass the end.
  if (++first_ == starts_.size()) Clear();
}

void TIdOutputQueue::Clear() {
  bytes_.clear();
  starts_.clear();
  first_ = 0;
}
