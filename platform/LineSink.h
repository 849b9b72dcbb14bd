#pragma once
// Where a message's text goes: a connection, memory, or a wrapper that rewrites it on the way.
// Text is bytes; a line is written without its line end, which the sink adds as CR LF.
#include <string_view>

#include "platform/StringList.h"

class LineSink {
public:
  virtual ~LineSink() = default;

  // `line` followed by CR LF.
  virtual void WriteLine(std::string_view line) = 0;
  // `text` as it is; any line ends are in it already.
  virtual void WriteText(std::string_view text) = 0;
  // Hands what has been written so far on at once, before a stretch of slow local work, so that
  // the reader can work on it meanwhile. Nothing to do for a sink that holds no buffer.
  virtual void Flush() {}

  void WriteLines(const TStringList& lines) {
    for (const std::string& line : lines) WriteLine(line);
  }
};
