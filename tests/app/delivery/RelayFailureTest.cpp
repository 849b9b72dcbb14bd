// A campaign over several relays when none takes a connection, against servers on loopback: one
// that answers 421 at first and then takes the mail, one without the STARTTLS the settings ask
// (a failure no wait mends), and an address nobody listens on. The run ends at once only when
// every relay failed for good; otherwise it waits and tries the relays again as it would a single
// one, whichever order they come in.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/CaptureServer.h"
#include "support/LoopbackListener.h"
#include "support/ScriptedServer.h"
#include "support/TestCertificates.h"
#include "support/app/CampaignFakes.h"
#include "app/delivery/Campaign.h"
#include "app/delivery/CampaignConnection.h"
#include "app/delivery/RelaysSetAside.h"
#include "app/input/StopSwitch.h"
#include "platform/StringList.h"
#include "smtp/IdSMTP.h"

using namespace campaigntest;

namespace {

// The server's side of a STARTTLS submission after a first connection greeted with 421.
std::vector<scripted::Step> BusyThenTakesOneMail() {
  using namespace scripted;
  const auto& certificates = TestCertificates::Get();
  std::vector<Step> steps = {Send("421 4.3.2 busy, try again later\r\n"), Close(), Accept(),
                             Send("220 busy.test ESMTP\r\n"), ExpectLine(),
                             Send("250-busy.test\r\n250 STARTTLS\r\n"), ExpectLine(), Send("220 go ahead\r\n"),
                             StartTls(certificates.Certificate("good"), certificates.Key("good")), ExpectLine(),
                             Send("250 busy.test\r\n")};
  for (const char* reply : {"250 reset\r\n", "250 sender ok\r\n", "250 recipient ok\r\n", "354 go ahead\r\n"}) {
    steps.push_back(ExpectLine());
    steps.push_back(Send(reply));
  }
  steps.push_back(ReadUntil("\r\n.\r\n"));
  steps.push_back(Send("250 queued\r\n"));
  steps.push_back(StaySilent());
  return steps;
}

enum class Kind {
  Busy,      // 421 at first, then takes the mail
  Plain,     // no STARTTLS: fails for good
  Refusing,  // nobody listens: fails for a while
};

// A relay of each kind on 127.0.0.1 (the refusing one on an address no server listens on), and
// the notice a failed connection to it gives.
class Relays {
public:
  TRelay Add(Kind kind) {
    switch (kind) {
      case Kind::Busy:
        busy_.emplace(BusyThenTakesOneMail());
        return TRelay("127.0.0.1", busy_->Port());
      case Kind::Plain:
        plain_.push_back(std::make_unique<CaptureServer>(CaptureOptions{}));
        return TRelay("127.0.0.1", plain_.back()->Port());
      case Kind::Refusing:
        return TRelay("127.0.0.3", unused_.Port());  // loopback, but the listener is on 127.0.0.1 only
    }
    return TRelay("");
  }
  ScriptedServer* Busy() { return busy_ ? &*busy_ : nullptr; }

private:
  std::optional<ScriptedServer> busy_;
  std::vector<std::unique_ptr<CaptureServer>> plain_;
  LoopbackListener unused_{1};
};

struct RunSeen {
  TCampaignResult result;
  std::vector<std::string> notices;
  std::vector<TCampaignClock::Duration> sleeps;
  std::vector<TCampaignClock::Duration> waits;  // the retry schedule's first waits
};

RunSeen CampaignOver(const std::vector<TRelay>& relays, bool spread) {
  TIdSMTP smtp;
  smtp.ReadTimeout = 5000;  // a script that went wrong fails the test instead of hanging it
  smtp.Security.tls = SmtpTls::StartTls;
  smtp.Security.caFile = TestCertificates::Get().CaFile();
  FakeClock clock;
  std::optional<TRelaysSetAside> setAside;
  if (spread) setAside.emplace(clock);
  TSmtpCampaignConnection connection(smtp, relays, setAside ? &*setAside : nullptr);
  TIdMessage message;
  message.From().Address = "sender@x.test";
  message.Subject = "Hi";
  message.Body().Add("Hello");
  TCampaignSettings settings;
  settings.keepGoing = true;
  settings.retries = 2;
  TStringList lines;
  lines.Add("a@x.test");
  const TStringListAddresses addresses(lines);
  TStopSwitch stop;
  NullReport report;
  RunSeen run;
  run.result = TCampaign(connection, message, addresses, settings, clock, stop, report).Run();
  run.notices = report.notices;
  run.sleeps = clock.sleeps;
  run.waits = {settings.waits.WaitBefore(0), settings.waits.WaitBefore(1)};
  return run;
}

std::string Name(const TRelay& relay) { return relay.Name(25); }

std::string NoStartTls(const TRelay& relay) {
  return "Cannot connect to " + Name(relay) + ": " + Name(relay) + " does not offer STARTTLS";
}

// A relay that fails for a while is waited for and takes the mail on the next round, though the
// other relay fails for good, before it or after it; a spread run sets each aside as it fails.
TEST(RelayFailures, ARelayThatFailsForAWhileIsWaitedForWhateverTheOthersDid) {
  const struct {
    const char* name;
    std::vector<Kind> kinds;
    bool spread;
  } cases[] = {
      {"busy, then plain", {Kind::Busy, Kind::Plain}, false},
      {"plain, then busy", {Kind::Plain, Kind::Busy}, false},
      {"spread: busy, then plain", {Kind::Busy, Kind::Plain}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Relays servers;
    std::vector<TRelay> relays;
    for (const Kind kind : c.kinds) relays.push_back(servers.Add(kind));
    const RunSeen run = CampaignOver(relays, c.spread);

    EXPECT_EQ(run.result.end, TCampaignEnd::Finished) << run.result.failure;
    EXPECT_EQ(run.result.counts.delivered, 1u);
    EXPECT_EQ(run.sleeps, (std::vector<TCampaignClock::Duration>{run.waits.front()}));
    const TRelay& busy = c.kinds.front() == Kind::Busy ? relays[0] : relays[1];
    const TRelay& plain = c.kinds.front() == Kind::Busy ? relays[1] : relays[0];
    EXPECT_EQ(run.result.relay, Name(busy));
    const std::string busyNotice = "Cannot connect to " + Name(busy) + ": 421 4.3.2 busy, try again later";
    const std::string plainNotice = NoStartTls(plain);
    std::vector<std::string> expected;
    if (c.spread)
      expected = {busyNotice + "; set aside for 60 s", plainNotice + "; set aside for 900 s"};
    else if (c.kinds.front() == Kind::Busy)
      expected = {busyNotice, plainNotice};
    else
      expected = {plainNotice, busyNotice, plainNotice};  // the next round starts at the first relay again
    EXPECT_EQ(run.notices, expected);
    EXPECT_TRUE(servers.Busy()->Finish());
  }
}

// When no relay ever answers, the run ends at the first round only if every relay failed for good;
// else after the waits of the retries, as a single relay that fails for a while, with the last
// failure a wait might have mended.
TEST(RelayFailures, TheRunEndsAtOnceOnlyWhenEveryRelayFailedForGood) {
  const struct {
    const char* name;
    std::vector<Kind> kinds;
    bool waits;
    std::size_t failing;  // the relay whose failure the run ends with
  } cases[] = {
      {"plain", {Kind::Plain}, false, 0},
      {"refusing", {Kind::Refusing}, true, 0},
      {"plain, plain", {Kind::Plain, Kind::Plain}, false, 1},
      {"refusing, plain", {Kind::Refusing, Kind::Plain}, true, 0},
      {"plain, refusing", {Kind::Plain, Kind::Refusing}, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Relays servers;
    std::vector<TRelay> relays;
    for (const Kind kind : c.kinds) relays.push_back(servers.Add(kind));
    const RunSeen run = CampaignOver(relays, false);

    EXPECT_EQ(run.result.end, TCampaignEnd::Failed);
    EXPECT_EQ(run.result.counts.Settled(), 0u);
    EXPECT_EQ(run.sleeps, c.waits ? run.waits : std::vector<TCampaignClock::Duration>{});
    const std::size_t rounds = c.waits ? 3 : 1;
    ASSERT_EQ(run.notices.size(), rounds * relays.size());
    for (std::size_t i = 0; i < run.notices.size(); ++i) {
      const TRelay& relay = relays[i % relays.size()];
      if (c.kinds[i % relays.size()] == Kind::Plain) EXPECT_EQ(run.notices[i], NoStartTls(relay));
      else EXPECT_TRUE(run.notices[i].starts_with("Cannot connect to " + Name(relay) + ": ")) << run.notices[i];
    }
    const std::string& last = run.notices[run.notices.size() - relays.size() + c.failing];
    EXPECT_EQ("Cannot connect to " + Name(relays[c.failing]) + ": " + run.result.failure, last);
  }
}

}  // namespace
