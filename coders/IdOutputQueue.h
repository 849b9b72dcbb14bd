#pragma once
// A coder's output queue: items "code;text" in the order they were put out. The items live one
// after another in one byte string whose storage is kept when the queue empties, so a coder that
// is fed cycle after cycle puts out and takes its items without allocating.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class TIdOutputQueue {
public:
  // Appends the item made of the decimal code, ";" and the text.
  void Add(int code, std::string_view text);

  bool Empty() const { return first_ == starts_.size(); }
  std::size_t Count() const { return starts_.size() - first_; }
  // The item at the head; the queue must not be empty.
  std::string_view First() const;
  void RemoveFirst();
  void Clear();

private:
  std::string bytes_;                // the items, each right after the one before it
  std::vector<std::size_t> starts_;  // where each item begins in bytes_
  std::size_t first_ = 0;            // the item at the head; those before it have been taken
};
