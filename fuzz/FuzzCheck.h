#pragma once
// What the fuzz targets share: a check that stops the run with the failed invariant and the input
// in view, and the recorded locale picked from a byte of the input.
#include <cstdio>
#include <cstdlib>
#include <array>
#include <span>
#include <string_view>

#include "platform/Locale.h"

// Stops the run (libFuzzer keeps the input as a crash) when `condition` is false.
#define FUZZ_CHECK(condition, what)                                                         \
  do {                                                                                      \
    if (!(condition)) {                                                                     \
      std::fprintf(stderr, "invariant broken at %s:%d: %s\n", __FILE__, __LINE__, (what)); \
      std::abort();                                                                         \
    }                                                                                       \
  } while (0)

namespace fuzz {

// Records the locale of `names` that `selector` picks (its value modulo their number).
inline void SelectLocale(unsigned char selector, std::span<const std::string_view> names) {
  SetRecordedLocale(LocaleFromName(names[selector % names.size()]));
}

// The code pages whose double-byte characters change single-character searches and wrapping.
inline constexpr std::array<std::string_view, 3> kSearchLocales = {"C", "zh_TW.Big5", "ja_JP.SJIS"};

inline bool Contains(std::string_view text, std::string_view piece) {
  return text.find(piece) != std::string_view::npos;
}

}  // namespace fuzz
