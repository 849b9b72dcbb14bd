// ReadImageDimensions on arbitrary file heads. Invariants: it reads only inside the bytes (the
// sanitizers watch), and dimensions it states are never 0.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzCheck.h"
#include "app/page/ImageDimensions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto dimensions = ReadImageDimensions(std::string_view(reinterpret_cast<const char*>(data), size));
  if (dimensions) FUZZ_CHECK(dimensions->width > 0 && dimensions->height > 0, "stated dimensions are not 0");
  return 0;
}
