/*
 * Cuts written text into chunks, each sent behind its size. Writes fill gathered_, SendChunk
 * empties it and counts, and Finish sends the rest as the last chunk; Take comes after that, since
 * it drops what is still gathered.
 */
#include "smtp/BdatSink.h"

#include <algorithm>
#include <utility>

// A size of 0 would make WriteText loop forever, so it becomes 1.
BdatSink::BdatSink(LineSink& connection, std::size_t chunkSize, std::string room)
    : connection_(connection), chunkSize_(std::max<std::size_t>(chunkSize, 1)), gathered_(std::move(room)) {
  gathered_.clear();
}

void BdatSink::WriteLine(std::string_view line) {
  WriteText(line);
  WriteText("\r\n");
}

void BdatSink::WriteText(std::string_view text) {
  while (!text.empty()) {
    // Room is 0 while a full chunk waits; nothing is taken then and that chunk leaves first.
    const std::size_t room = chunkSize_ - gathered_.size();
    const std::size_t taken = std::min(room, text.size());
    gathered_.append(text.substr(0, taken));
    text.remove_prefix(taken);
    // A full chunk waits for the next byte: the last chunk must not be left empty needlessly.
    if (!text.empty()) SendChunk(false);
  }
}

void BdatSink::Flush() {
  if (!gathered_.empty()) SendChunk(false);
  connection_.Flush();
}

std::size_t BdatSink::Finish(const std::function<void()>& beforeLast) {
  // If this throws, the LAST chunk is not sent.
  if (beforeLast) beforeLast();
  SendChunk(true);
  return chunks_;
}

std::string BdatSink::Take() {
  gathered_.clear();
  return std::move(gathered_);
}

void BdatSink::SendChunk(bool last) {
  connection_.WriteText("BDAT " + std::to_string(gathered_.size()) + (last ? " LAST\r\n" : "\r\n"));
  connection_.WriteText(gathered_);
  gathered_.clear();
  ++chunks_;
}
