#pragma once
// The bytes received and not yet taken by a read. Taking bytes from the front moves a read offset
// instead of the rest of the buffer, so reading the lines of a long reply costs no more than
// receiving it; the taken front is dropped when new bytes arrive and it outweighs the rest.
#include <cstddef>
#include <string>
#include <string_view>

class TIdReceiveBuffer {
public:
  std::size_t Size() const { return bytes_.size() - start_; }
  bool Empty() const { return Size() == 0; }
  std::string_view View() const { return std::string_view(bytes_).substr(start_); }

  void Clear();
  void Append(const char* data, std::size_t count);
  // The position of `what` at or after `from`, counted from the first unread byte; npos if none.
  std::size_t Find(std::string_view what, std::size_t from = 0) const { return View().find(what, from); }
  // Drops `count` bytes from the front; more than it holds fails with EIdNotEnoughDataInBuffer.
  void Remove(std::size_t count);

private:
  std::string bytes_;
  std::size_t start_ = 0;  // the first unread byte
};
