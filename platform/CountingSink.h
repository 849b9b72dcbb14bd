#pragma once
// A sink that throws away what it is given and counts the bytes: a message's size without holding
// it (and a benchmark that times the writer alone).
#include <cstdint>
#include <string_view>

#include "platform/LineSink.h"

class CountingSink : public LineSink {
public:
  void WriteLine(std::string_view line) override { bytes_ += line.size() + 2; }
  void WriteText(std::string_view text) override { bytes_ += text.size(); }
  std::uint64_t Bytes() const { return bytes_; }

private:
  std::uint64_t bytes_ = 0;
};
