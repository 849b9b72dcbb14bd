#include "app/input/MemoText.h"

#include "app/input/MemoLineSplitter.h"
#include "platform/PlatformMessages.h"
#include "platform/Stream.h"

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LittleEndianMark = "\xFF\xFE";
constexpr std::string_view kUtf16BigEndianMark = "\xFE\xFF";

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

// The 1-based memo line that `position` falls in: one more than the line ends before it.
std::size_t LineAt(std::string_view text, std::size_t position) {
  std::size_t line = 1;
  for (std::size_t i = 0; i < position; ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && !(i + 1 < position && text[i + 1] == '\n'))) ++line;
  }
  return line;
}

// UTF-16 reads as a few bytes cut at the first NUL, and a NUL cuts any text short: both are
// refused rather than sent in part.
void CheckCodePageText(const std::string& path, std::string_view bytes) {
  const auto refuse = [&](std::size_t line, std::string_view found) {
    throw ENotCodePageText(Format(SNotCodePageText, {path, std::to_string(line), found}));
  };
  if (bytes.starts_with(kUtf16LittleEndianMark) || bytes.starts_with(kUtf16BigEndianMark))
    refuse(1, "starts with a UTF-16 byte-order mark");
  if (const std::size_t nul = bytes.find('\0'); nul != std::string_view::npos)
    refuse(LineAt(bytes, nul), "holds a NUL byte");
}

std::string ReadCodePageText(const std::string& path) {
  std::string bytes = ReadWholeFile(path);
  CheckCodePageText(path, bytes);
  return bytes;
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

TStringList LoadMemoLines(const std::string& path) { return MemoLines(ReadCodePageText(path)); }

TStringList LoadAddressLines(const std::string& path) {
  const std::string bytes = ReadCodePageText(path);
  std::string_view text = bytes;
  if (text.starts_with(kUtf8Mark)) text.remove_prefix(kUtf8Mark.size());
  return MemoLines(text);
}
