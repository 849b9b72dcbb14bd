/*
 * Turns a comma-separated relay list into TRelay values and picks the one a connection starts at.
 * ParseRelays cuts the value at commas, ParseRelay splits off the weight at the first '*', and
 * HostAndPort parts the rest into host and port. A bad entry throws out of ParseRelays, so a
 * caller gets the whole list or none of it. HomeRelay and StartingAt keep no state between calls,
 * so connections need no shared counter.
 */
#include "app/delivery/Relay.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <string_view>

#include "app/input/RunSettings.h"
#include "platform/Exception.h"
#include "platform/TextUtils.h"

namespace {

TRelay HostAndPort(std::string_view text) {
  if (text.starts_with("[")) {
    const std::size_t close = text.find(']');
    if (close != std::string_view::npos) {
      const std::string host = Trim(text.substr(1, close - 1));
      const std::string_view rest = text.substr(close + 1);
      if (rest.empty()) return TRelay(host);
      if (rest.starts_with(":")) return TRelay(host, PortNumber(rest.substr(1)));
    }
  }
  const std::size_t colon = text.rfind(':');
  // A second ':' without brackets means a bare IPv6 address: "::1" stays whole as the host with
  // port 0, since a cut at its last ':' would take the 1 for a port.
  if (colon == std::string_view::npos || std::count(text.begin(), text.end(), ':') > 1) return TRelay(std::string(text));
  return TRelay(Trim(text.substr(0, colon)), PortNumber(text.substr(colon + 1)));
}

int Weight(std::string_view entry, std::string_view text) {
  int weight = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), weight);
  // Comparing `end` refuses trailing characters: from_chars alone would read "3x" as 3.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || weight < 1 || weight > MaxRelayWeight)
    throw Exception("The relay '" + std::string(entry) + "' needs a weight of 1 to " + std::to_string(MaxRelayWeight) +
                    " after its '*', not '" + std::string(text) + "'");
  return weight;
}

TRelay ParseRelay(std::string_view text) {
  const std::size_t star = text.find('*');
  const std::string hostAndPort = star == std::string_view::npos ? std::string(text) : Trim(text.substr(0, star));
  TRelay relay = HostAndPort(hostAndPort);
  if (relay.host.empty()) throw Exception("The relay '" + std::string(text) + "' names no host");
  if (star != std::string_view::npos) relay.weight = Weight(text, Trim(text.substr(star + 1)));
  return relay;
}

}  // namespace

std::string TRelay::Name(int defaultPort) const {
  const std::string shown = host.find(':') == std::string::npos ? host : "[" + host + "]";
  return shown + ":" + std::to_string(port != 0 ? port : defaultPort);
}

std::vector<TRelay> ParseRelays(const std::string& hosts) {
  std::vector<TRelay> relays;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = hosts.find(',', start);
    const std::string entry =
        Trim(std::string_view(hosts).substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (!entry.empty()) relays.push_back(ParseRelay(entry));
    if (comma == std::string::npos) return relays;
    start = comma + 1;
  }
}

bool NamesRelayPort(const std::string& hosts) {
  const std::vector<TRelay> relays = ParseRelays(hosts);
  return relays.size() == 1 && (relays.front().port != 0 || hosts.find_first_of("[*") != std::string::npos);
}

std::vector<TRelay> StartingAt(std::vector<TRelay> relays, std::size_t first) {
  // The empty check also keeps the modulo from dividing by zero. With 3 relays, a `first` of 4
  // begins at index 1.
  if (!relays.empty()) std::rotate(relays.begin(), relays.begin() + static_cast<std::ptrdiff_t>(first % relays.size()), relays.end());
  return relays;
}

std::size_t HomeRelay(const std::vector<TRelay>& relays, std::size_t connection) {
  int total = 0;
  for (const TRelay& relay : relays) total += relay.weight;
  if (total == 0) return 0;
  std::vector<int> current(relays.size(), 0);
  std::size_t chosen = 0;
  // Weights 2 and 1 (total 3): turn 0 gives {2, 1}, picks 0 and leaves {-1, 1}; turn 1 gives {1,
  // 2}, picks 1 and leaves {1, -1}; turn 2 gives {3, 0}, picks 0 and leaves {0, 0}. A round ends
  // where it began, so the connection's number can be taken modulo the total.
  for (std::size_t turn = 0; turn <= connection % static_cast<std::size_t>(total); ++turn) {
    for (std::size_t i = 0; i < relays.size(); ++i) current[i] += relays[i].weight;
    chosen = static_cast<std::size_t>(std::max_element(current.begin(), current.end()) - current.begin());
    current[chosen] -= total;
  }
  return chosen;
}
