#pragma once
// One relay of a --host list: "host", "host:port", "[IPv6]" or "[IPv6]:port", each optionally
// followed by "*N", its weight: the shares of a spread run's connections it gets.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

struct TRelay {
  TRelay(std::string name, int portNumber = 0) : host(std::move(name)), port(portNumber) {}

  std::string host;
  int port = 0;  // 0: the client's Port
  int weight = 1;

  // "host:port" as notices and the summary name it ("[::1]:25" for an IPv6 address).
  std::string Name(int defaultPort) const;
  bool operator==(const TRelay&) const = default;
};

// The relays a --host value names: comma-separated, blanks around each trimmed, empty ones dropped.
// A port after the last ":" (behind "]" for a bracketed IPv6 address) must be 1 to 65535
// (EConvertError as --port's); an address with several ":" and no brackets is a host without port.
// An entry without a host (":25", "[]") is refused (Exception), as is a weight that is not a whole
// number from 1 to MaxRelayWeight.
std::vector<TRelay> ParseRelays(const std::string& hosts);
inline constexpr int MaxRelayWeight = 100;

// Whether the value names a relay with its own port, in brackets or with a weight: the plain run
// then takes its host and port from it instead of taking the value as the host name.
bool NamesRelayPort(const std::string& hosts);

// The same relays tried from the one at `first` (counted round the list) on: the order the
// connection numbered `first` tries them in when a run spreads its connections over them.
std::vector<TRelay> StartingAt(std::vector<TRelay> relays, std::size_t first);

// The relay the connection numbered `connection` starts at when a run spreads its connections:
// each relay in turn, a relay of weight N N times in every round, interleaved so that the first
// connections already reach every relay (smooth weighted round robin).
std::size_t HomeRelay(const std::vector<TRelay>& relays, std::size_t connection);
