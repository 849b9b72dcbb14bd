#pragma once
// Transparency of mail data (RFC 5321 4.5.2): a line that begins with "." would be read as the end
// of the data, so every such line goes on with one more "." in front; the receiver takes it off.
// This is the one place where that happens: the message writer writes a plain message, and this
// wrapper sits between it and the connection. A line starts after every LF, also a bare one, as
// many servers end a line there too (a bare LF "." must not end the data early anywhere).
#include <string_view>

#include "platform/LineSink.h"

class DotStuffingSink : public LineSink {
public:
  explicit DotStuffingSink(LineSink& inner) : inner_(inner) {}

  void WriteLine(std::string_view line) override;
  void WriteText(std::string_view text) override;
  void Flush() override { inner_.Flush(); }

private:
  LineSink& inner_;
  bool atLineStart_ = true;
};
