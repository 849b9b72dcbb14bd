// ParseRelays on any --host value.
//
// Invariants:
// - it returns relays or refuses the value with an Exception (EConvertError for a port); nothing
//   else escapes;
// - every relay has a host that holds no comma, no "*" and no blank at either end, a port of 0 (none
//   given) or 1 to 65535, and a weight of 1 to MaxRelayWeight;
// - the relays' names joined by commas ("[IPv6]:port" for a host with ":", "*N" after a weight
//   other than 1) give the same relays again, each now with its port;
// - every spread connection starts at one of the relays, each relay's share of a round its weight.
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
    FUZZ_CHECK(relay.host.find('*') == std::string::npos, "a '*' inside a host");
    FUZZ_CHECK(relay.port >= 0 && relay.port <= 65535, "a port out of range");
    FUZZ_CHECK(relay.weight >= 1 && relay.weight <= MaxRelayWeight, "a weight out of range");
    if (!names.empty()) names += ",";
    names += relay.Name(25);
    if (relay.weight != 1) names += "*" + std::to_string(relay.weight);
  }
  if (!relays.empty() && relays.size() <= 8) {
    std::size_t round = 0;
    for (const TRelay& relay : relays) round += static_cast<std::size_t>(relay.weight);
    std::vector<std::size_t> turns(relays.size(), 0);
    for (std::size_t connection = 0; connection < round; ++connection) {
      const std::size_t home = HomeRelay(relays, connection);
      FUZZ_CHECK(home < relays.size(), "a connection starting at no relay");
      ++turns[home];
    }
    for (std::size_t i = 0; i < relays.size(); ++i)
      FUZZ_CHECK(turns[i] == static_cast<std::size_t>(relays[i].weight), "a relay's turns in a round differ from its weight");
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
    FUZZ_CHECK(again[i].weight == relays[i].weight, "a different weight from its name");
  }
  return 0;
}
