/*
 * Queues received bytes, appending at the back and consuming from the front by offset.
 */
#include "net/IdTCPReceiveBuffer.h"

#include "net/IdTCPExceptions.h"

void TIdReceiveBuffer::Clear() {
  bytes_.clear();
  start_ = 0;
}

void TIdReceiveBuffer::Append(const char* data, std::size_t count) {
  // With 60 bytes taken and 40 unread the front is erased; with 40 taken and 60 unread it stays.
  if (start_ > 0 && start_ >= Size()) {
    bytes_.erase(0, start_);
    start_ = 0;
  }
  bytes_.append(data, count);
}

void TIdReceiveBuffer::Remove(std::size_t count) {
  if (count > Size()) throw EIdNotEnoughDataInBuffer();
  start_ += count;
  // Once everything is taken, the offset restarts at 0 without moving bytes.
  if (start_ == bytes_.size()) Clear();
}
