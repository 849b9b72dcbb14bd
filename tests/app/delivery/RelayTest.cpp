// A --host list's relays: host names, their own ports, IPv6 addresses in brackets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/delivery/Relay.h"
#include "platform/Exception.h"

namespace {

TEST(Relays, EachEntryIsAHostWithOrWithoutItsOwnPort) {
  const struct {
    std::string hosts;
    std::vector<TRelay> relays;
    std::vector<std::string> names;  // with 25 for those without a port
  } cases[] = {
      {"mx.test", {{"mx.test"}}, {"mx.test:25"}},
      {" a.test:587 , b.test:2525,,c.test ",
       {{"a.test", 587}, {"b.test", 2525}, {"c.test"}},
       {"a.test:587", "b.test:2525", "c.test:25"}},
      {"[::1]:2525,[2001:db8::1]", {{"::1", 2525}, {"2001:db8::1"}}, {"[::1]:2525", "[2001:db8::1]:25"}},
      {"::1", {{"::1"}}, {"[::1]:25"}},
      {" , ", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hosts);
    const std::vector<TRelay> relays = ParseRelays(c.hosts);
    EXPECT_EQ(relays, c.relays);
    std::vector<std::string> names;
    for (const TRelay& relay : relays) names.push_back(relay.Name(25));
    EXPECT_EQ(names, c.names);
  }
  EXPECT_TRUE(NamesRelayPort("a.test:587"));
  EXPECT_TRUE(NamesRelayPort("[::1]"));
  EXPECT_FALSE(NamesRelayPort("a.test"));
  EXPECT_FALSE(NamesRelayPort("a.test:587,b.test"));
}

TEST(Relays, ASpreadConnectionStartsAtItsOwnRelayInTurn) {
  const std::vector<TRelay> relays = {{"a"}, {"b"}, {"c"}};
  EXPECT_EQ(StartingAt(relays, 0), relays);
  EXPECT_EQ(StartingAt(relays, 1), (std::vector<TRelay>{{"b"}, {"c"}, {"a"}}));
  EXPECT_EQ(StartingAt(relays, 5), (std::vector<TRelay>{{"c"}, {"a"}, {"b"}}));
}

TEST(Relays, APortOutOfRangeOrNoNumberIsRefusedAsThePortOptionIs) {
  for (const std::string hosts : {"a.test:0", "a.test:65536", "a.test:", "a.test:x", "[::1]:x"}) {
    SCOPED_TRACE(hosts);
    EXPECT_THROW(ParseRelays(hosts), EConvertError);
  }
  for (const std::string hosts : {":25", "[]:25", "a.test, []"}) {
    SCOPED_TRACE(hosts);
    EXPECT_THROW(ParseRelays(hosts), Exception);
  }
}

}  // namespace
