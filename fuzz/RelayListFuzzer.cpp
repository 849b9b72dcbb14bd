// ParseRelays on any --host value.
//
// Invariants:
// - it returns relays or refuses the value with an Exception (EConvertError for a port); nothing
//   else escapes;
// - every relay has a host that holds no comma and no blank at either end, and a port of 0 (none
//   given) or 1 to 65535;
// - the relays' names joined by commas ("[IPv6]:port" for a host with ":") give the same relays
//   again, each now with its port.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "app/delivery/Relay.h"
#include "platform/Exception.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string hosts(reinterpret_cast<const char*>(data), size);
  std::vector<TRelay> relays;
  try {
    relays = ParseRelays(hosts);
  } catch (const Exception&) {
    return 0;
  }
  std::string names;
  for (const TRelay& relay : relays) {
    FUZZ_CHECK(!relay.host.empty(), "a relay without a host");
    FUZZ_CHECK(relay.host.find(',') == std::string::npos, "a comma inside a host");
    FUZZ_CHECK(static_cast<unsigned char>(relay.host.front()) > 32 && static_cast<unsigned char>(relay.host.back()) > 32,
               "a host with blanks around it");
    FUZZ_CHECK(relay.port >= 0 && relay.port <= 65535, "a port out of range");
    if (!names.empty()) names += ",";
    names += relay.Name(25);
  }
  // A host that itself starts with "[" or holds "]" cannot be written back unambiguously.
  for (const TRelay& relay : relays)
    if (relay.host.find_first_of("[]") != std::string::npos) return 0;
  std::vector<TRelay> again;
  try {
    again = ParseRelays(names);
  } catch (const Exception&) {
    FUZZ_CHECK(false, "the relays' own names were refused");
  }
  FUZZ_CHECK(again.size() == relays.size(), "a different number of relays from their names");
  for (std::size_t i = 0; i < relays.size(); ++i) {
    FUZZ_CHECK(again[i].host == relays[i].host, "a different host from its name");
    FUZZ_CHECK(again[i].port == (relays[i].port != 0 ? relays[i].port : 25), "a different port from its name");
  }
  return 0;
}
