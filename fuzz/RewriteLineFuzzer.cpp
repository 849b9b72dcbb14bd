// RewriteLine on arbitrary lines. The first byte picks the recorded code page (single-byte, Big5,
// Shift_JIS: their lead bytes change which bytes count as a full stop, backslash or colon); the
// rest is the line. Invariants:
// - a line without a rewritten reference (nothing appended to ImageFiles) comes back byte for byte;
// - a rewritten line starts with a blank and holds src="cid:<path>" for every path appended;
// - every appended path is a piece of the line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "app/page/InlineImages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzz::SelectLocale(data[0], fuzz::kSearchLocales);
  const std::string_view line(reinterpret_cast<const char*>(data) + 1, size - 1);

  static const TStringList imageExtensions = BuildImageExtensions();
  TStringList imageFiles;
  imageFiles.Add("from an earlier line");  // appending must keep what is there
  const std::string result = RewriteLine(line, imageExtensions, imageFiles);

  FUZZ_CHECK(imageFiles.Count() >= 1 && imageFiles[0] == "from an earlier line", "earlier entries kept");
  if (imageFiles.Count() == 1) {
    FUZZ_CHECK(result == line, "a line without a rewritten reference comes back byte for byte");
    return 0;
  }
  FUZZ_CHECK(result.starts_with(' '), "a rewritten line starts with a blank");
  for (std::size_t i = 1; i < imageFiles.Count(); ++i) {
    const std::string& path = imageFiles[i];
    FUZZ_CHECK(fuzz::Contains(line, path), "every appended path is a piece of the line");
    FUZZ_CHECK(fuzz::Contains(result, "src=\"cid:" + path + "\""), "the rewritten line refers to the part");
  }
  return 0;
}
