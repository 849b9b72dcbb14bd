#pragma once
// A sink that keeps everything written to it in memory.
#include <string>
#include <string_view>
#include <utility>

#include "platform/LineSink.h"

class StringSink : public LineSink {
public:
  StringSink() = default;
  // Starts with `room`'s storage, emptied: a buffer handed back from Take() is reused without
  // growing again.
  explicit StringSink(std::string room) : text_(std::move(room)) { text_.clear(); }

  void WriteLine(std::string_view line) override {
    text_ += line;
    text_ += "\r\n";
  }
  void WriteText(std::string_view text) override { text_ += text; }

  const std::string& Text() const { return text_; }
  // Hands the text over and starts empty again.
  std::string Take() { return std::exchange(text_, {}); }

private:
  std::string text_;
};
