/*
 * Turns text, or a file first read whole into memory, into memo lines by feeding it to a splitter
 * whose callback collects each line.
 */
#include "app/MemoText.h"

#include "app/MemoLineSplitter.h"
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
    // Grows by a full chunk, reads into the new tail, then cuts back to the bytes that arrived, so
    // a short read leaves no zero padding behind.
    bytes.resize(used + kChunk);
    const std::size_t got = file.Read(bytes.data() + used, kChunk);
    bytes.resize(used + got);
    if (got == 0) return bytes;
  }
}

}  // namespace

TStringList MemoLines(std::string_view text) {
  TStringList lines;
  TMemoLineSplitter splitter([&lines](std::string_view line) {
    lines.Add(std::string(line));
    return true;
  });
  splitter.Feed(text);
  splitter.Finish();
  return lines;
}

TStringList LoadMemoLines(const std::string& path) { return MemoLines(ReadWholeFile(path)); }
