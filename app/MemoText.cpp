#include "app/MemoText.h"

#include "platform/Stream.h"

namespace {

std::string ReadWholeFile(const std::string& path) {
  TFileStream file(path, TFileStream::Mode::OpenRead);
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(file.Size()));
  // Read to the end rather than trust Size(): the file may grow while it is read.
  constexpr std::size_t kChunk = 1 << 16;
  for (;;) {
    const std::size_t used = bytes.size();
    bytes.resize(used + kChunk);
    const std::size_t got = file.Read(bytes.data() + used, kChunk);
    bytes.resize(used + got);
    if (got == 0) return bytes;
  }
}

}  // namespace

// A text ending in a line break yields no line after that break: that is the last empty line,
// which the memo does not count.
TStringList MemoLines(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  TStringList lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.Add(std::string(text.substr(start)));
      break;
    }
    lines.Add(std::string(text.substr(start, end - start)));
    const bool crLf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
    start = end + (crLf ? 2 : 1);
  }
  return lines;
}

TStringList LoadMemoLines(const std::string& path) { return MemoLines(ReadWholeFile(path)); }
