// LoadMemoLines, the loading of the address list and the page, on a file holding arbitrary bytes.
// The first byte picks whether the rest is written once or (one input in eight, as such a file
// takes long to check) over and over to a little past 64 KB, so that lines and CR LF pairs straddle
// the loader's 64 KB reads. The file lives in memory (MemoryFile.h).
//
// Invariants, with T the file's bytes up to the first NUL:
// - the lines read from the file are MemoLines of the bytes, and hold no CR, LF or NUL;
// - every line followed by CR LF, joined, is T with each line end (CR LF, a lone CR, a lone LF)
//   written as CR LF and, unless T is empty or ends with a line end, one CR LF more: lines are kept
//   whole, and only a last empty line is not counted.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "MemoryFile.h"
#include "app/input/MemoText.h"

namespace {

constexpr std::size_t kRepeatedSize = (64 << 10) + 300;  // past the loader's first read

// T with its line ends written as CR LF, and a last one added when T does not end with one.
std::string NormalisedText(std::string_view bytes) {
  const std::string_view text = bytes.substr(0, bytes.find('\0'));
  std::string normalised;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      normalised += "\r\n";
    } else {
      normalised += text[i];
    }
  }
  if (!normalised.empty() && !normalised.ends_with("\r\n")) normalised += "\r\n";
  return normalised;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const fuzz::MemoryFile file;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string bytes(rest);
  if ((data[0] & 7) == 7 && !rest.empty())
    while (bytes.size() < kRepeatedSize) bytes += rest;
  file.Rewrite(bytes);

  TStringList lines;
  try {
    lines = LoadMemoLines(file.Path());
  } catch (const ENotCodePageText&) {
    // Only a file that a NUL or a UTF-16 mark shows to be no text of the code page is refused.
    FUZZ_CHECK(bytes.find('\0') != std::string::npos || bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF"),
               "only a file holding a NUL or starting with a UTF-16 mark is refused");
    return 0;
  }

  FUZZ_CHECK(lines == MemoLines(bytes), "the file's lines are the memo lines of its bytes");
  std::string joined;
  for (const std::string& line : lines) {
    FUZZ_CHECK(line.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos,
               "a line holds no CR, LF or NUL");
    joined += line;
    joined += "\r\n";
  }
  FUZZ_CHECK(joined == NormalisedText(bytes), "the lines joined give the text back, line ends as CR LF");
  return 0;
}
