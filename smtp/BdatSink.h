#pragma once
// Mail data in BDAT chunks (RFC 3030): the bytes as the writer makes them, with no dot-stuffing,
// gathered into chunks of at most a set size; each goes as "BDAT size" and its bytes, the last as
// "BDAT size LAST". Only one chunk is held at a time, so a mail of any size takes the same memory.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/LineSink.h"

class BdatSink : public LineSink {
public:
  // `room` is a buffer whose storage is reused (see Take).
  BdatSink(LineSink& connection, std::size_t chunkSize, std::string room);

  void WriteLine(std::string_view line) override;
  void WriteText(std::string_view text) override;
  // Sends what is gathered as a chunk of its own, so the server works on it meanwhile.
  void Flush() override;

  // Calls `beforeLast`, then sends the rest (possibly nothing) as the last chunk. Returns the
  // number of chunks sent, each of which the server answers.
  std::size_t Finish(const std::function<void()>& beforeLast);
  // The buffer, emptied, for the next mail.
  std::string Take();

private:
  void SendChunk(bool last);

  LineSink& connection_;
  std::size_t chunkSize_;
  std::string gathered_;
  std::size_t chunks_ = 0;
};
