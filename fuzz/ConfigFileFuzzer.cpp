// ConfigArguments on arbitrary file texts. Invariants:
// - it returns the arguments of known options, or refuses with UsageError naming the file;
// - what it returns, the command's option reader takes, and --config is not among it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzCheck.h"
#include "app/cli/ConfigFile.h"
#include "app/cli/OptionReader.h"
#include "app/cli/UsageError.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  try {
    args = ConfigArguments(text, "fuzz.conf");
  } catch (const UsageError& refusal) {
    FUZZ_CHECK(refusal.Message().starts_with("fuzz.conf line "), "a refusal names the file and the line");
    return 0;
  }
  try {
    const auto options = ReadOptions(args);
    FUZZ_CHECK(!options.contains("--config"), "a configuration file names no other");
  } catch (const UsageError&) {
    FUZZ_CHECK(false, "the option reader takes what the file gave");
  }
  return 0;
}
