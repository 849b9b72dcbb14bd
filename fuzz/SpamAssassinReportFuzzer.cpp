// ReadSpamAssassinReport on arbitrary program output. Invariants:
// - it reads a report or gives none, and never fails;
// - a report it reads has rules with names and no blank in a name.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzCheck.h"
#include "app/cli/SpamAssassinReport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto report = ReadSpamAssassinReport(text);
  if (!report) return 0;
  for (const SpamAssassinRule& rule : report->rules) {
    FUZZ_CHECK(!rule.name.empty(), "a rule has a name");
    FUZZ_CHECK(rule.name.find(' ') == std::string::npos, "a rule's name is one word");
  }
  return 0;
}
