// A --host list's relays: host names, their own ports, IPv6 addresses in brackets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/delivery/Relay.h"
#include "app/delivery/RelaysSetAside.h"
#include "platform/Exception.h"
#include "support/app/CampaignFakes.h"

using namespace std::chrono_literals;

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

// A relay's weight follows its name as "*N"; a spread run's connections start at each relay as
// often as its weight says, the heavier ones not all at the front.
TEST(Relays, AWeightGivesARelayThatManyTurnsInEachRound) {
  const std::vector<TRelay> relays = ParseRelays("a.test*3, [::1]:2525 * 2 ,c.test");
  ASSERT_EQ(relays.size(), 3u);
  EXPECT_EQ(relays[0].host, "a.test");
  EXPECT_EQ((std::vector<int>{relays[0].weight, relays[1].weight, relays[2].weight}), (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(relays[1].Name(25), "[::1]:2525");
  std::vector<std::size_t> homes;
  for (std::size_t connection = 0; connection < 12; ++connection) homes.push_back(HomeRelay(relays, connection));
  EXPECT_EQ(homes, (std::vector<std::size_t>{0, 1, 0, 2, 1, 0, 0, 1, 0, 2, 1, 0}));
  EXPECT_EQ(HomeRelay(ParseRelays("a,b,c"), 4), 1u);  // without weights, in turn

  for (const std::string hosts : {"a.test*0", "a.test*", "a.test*x", "a.test*101", "a.test*99999999999", "a.test*-1",
                                  "a.test*2*2", "*3"}) {
    SCOPED_TRACE(hosts);
    EXPECT_THROW(ParseRelays(hosts), Exception);
  }
  try {
    ParseRelays("b.test, a.test*0");
    FAIL();
  } catch (const Exception& refusal) {
    EXPECT_EQ(refusal.Message(), "The relay 'a.test*0' needs a weight of 1 to 100 after its '*', not '0'");
  }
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

// A relay that failed is set aside a minute, twice that after the next failure in a row, never
// more than a quarter of an hour; one that failed in a way no wait mends at once for the longest.
// A connection made mends it.
TEST(RelaysSetAside, TheWaitDoublesWithEachFailureInARowUpToItsBound) {
  campaigntest::FakeClock clock;
  TRelaysSetAside aside(clock);
  std::vector<std::chrono::seconds> waits;
  for (int failure = 0; failure < 20; ++failure) waits.push_back(aside.Failed("a:25", false));
  EXPECT_EQ(std::vector<std::chrono::seconds>(waits.begin(), waits.begin() + 6),
            (std::vector<std::chrono::seconds>{60s, 120s, 240s, 480s, 900s, 900s}));
  EXPECT_EQ(waits.back(), 900s);
  EXPECT_TRUE(aside.IsSetAside("a:25"));
  EXPECT_FALSE(aside.IsSetAside("b:25"));
  clock.now += 899s;
  EXPECT_TRUE(aside.IsSetAside("a:25"));
  clock.now += 1s;
  EXPECT_FALSE(aside.IsSetAside("a:25"));
  EXPECT_EQ(aside.Failed("a:25", false), 900s);  // still in a row: no connection was made since
  aside.Answered("a:25");
  EXPECT_FALSE(aside.IsSetAside("a:25"));
  EXPECT_EQ(aside.Failed("a:25", false), 60s);
  EXPECT_EQ(aside.Failed("b:25", true), 900s);
}

}  // namespace
