// The reply time limit over a whole SMTP conversation against a server that trickles: each step it
// waits for (the greeting, the EHLO reply, either TLS handshake, an AUTH reply, the reply to the
// final ".") is one deadline of ReadTimeout from the moment the step begins, however the server
// spreads its answer, and the limit is each step's, not the conversation's.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "net/TlsExceptions.h"
#include "smtp/IdSMTP.h"
#include "support/ScriptedServer.h"
#include "support/TestCertificates.h"
#include "SmtpTestSupport.h"

using smtptest::PlainMessage;
using smtptest::Script;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLimitMs = 3000;
constexpr auto kLimit = std::chrono::milliseconds(kLimitMs);
constexpr int kByteMs = 250;  // a byte every 0.25 s: each byte well within the limit, no reply

scripted::Step SlowServerTls() {
  const auto& certificates = TestCertificates::Get();
  return scripted::StartTlsSlowly(certificates.Certificate("good"), certificates.Key("good"), kByteMs);
}

// The lines of an EHLO reply, `apartMs` apart.
std::vector<scripted::Step> EhloLineByLine(int lines, int apartMs) {
  std::vector<scripted::Step> steps = {scripted::Send("250-capture.test\r\n"), scripted::Pause(apartMs)};
  for (int i = 1; i < lines - 1; ++i) {
    steps.push_back(scripted::Send("250-EXTENSION" + std::to_string(i) + "\r\n"));
    steps.push_back(scripted::Pause(apartMs));
  }
  steps.push_back(scripted::Send("250 HELP\r\n"));
  return steps;
}

enum class Expected { Opened, ReadTimeout, HandshakeTimeout };

struct StepCase {
  const char* name;
  std::vector<scripted::Step> server;
  SmtpTls tls = SmtpTls::None;
  bool login = false;  // AUTH PLAIN right after the greeting
  bool mail = false;   // the step belongs to SendMail, after the conversation opened
  Expected expected = Expected::ReadTimeout;
};

void PrintTo(const StepCase& c, std::ostream* out) { *out << c.name; }

// The script's steps, then `more`, then silence until the client closes.
std::vector<scripted::Step> Followed(Script script, const std::vector<scripted::Step>& more) {
  for (const auto& step : more) script.Then(step);
  return script.UntilClosed();
}

std::vector<StepCase> Cases() {
  const std::string greeting = "220 capture.test ESMTP\r\n";
  std::vector<StepCase> cases;
  cases.push_back({"greeting", {scripted::SendSlowly(greeting, kByteMs), scripted::StaySilent()}});
  {
    // Each line 0.8 s after the one before, the last 4 s after the first.
    std::vector<scripted::Step> steps = {scripted::Send(greeting), scripted::ExpectLine()};
    for (const auto& step : EhloLineByLine(6, 800)) steps.push_back(step);
    steps.push_back(scripted::StaySilent());
    cases.push_back({"ehlo_line_by_line", steps});
  }
  cases.push_back({"implicit_tls_handshake", {SlowServerTls(), scripted::StaySilent()}, SmtpTls::Implicit,
                   false, false, Expected::HandshakeTimeout});
  cases.push_back({"starttls_handshake",
                   Followed(Script().Greet("250-capture.test\r\n250 STARTTLS\r\n").Answer("220 go ahead\r\n"),
                            {SlowServerTls()}),
                   SmtpTls::StartTls, false, false, Expected::HandshakeTimeout});
  cases.push_back({"auth_reply",
                   Followed(Script().Greet("250-capture.test\r\n250 AUTH PLAIN\r\n"),
                            {scripted::ExpectLine(),
                             scripted::SendSlowly("235 2.7.0 Authentication successful\r\n", kByteMs)}),
                   SmtpTls::None, true});
  cases.push_back({"end_of_data_reply",
                   Followed(Script()
                                .Greet()
                                .Answer("250 reset\r\n")
                                .Answer("250 sender ok\r\n")
                                .Answer("250 recipient ok\r\n")
                                .Answer("354 go ahead\r\n"),
                            {scripted::ReadUntil("\r\n.\r\n"),
                             scripted::SendSlowly("250 2.0.0 Ok: queued as 1234\r\n", kByteMs)}),
                   SmtpTls::None, false, true});
  {
    // Greeting and EHLO reply each take 2.4 s: within the limit each, past it together.
    std::vector<scripted::Step> steps = {scripted::SendSlowly(greeting, 100), scripted::ExpectLine()};
    for (const auto& step : EhloLineByLine(4, 800)) steps.push_back(step);
    steps.push_back(scripted::StaySilent());
    cases.push_back({"each_step_in_time", steps, SmtpTls::None, false, false, Expected::Opened});
  }
  return cases;
}

class ReplyTimeLimit : public testing::TestWithParam<StepCase> {};

TEST_P(ReplyTimeLimit, IsOneDeadlinePerStep) {
  const StepCase& c = GetParam();
  ScriptedServer server(c.server);
  auto client = smtptest::ClientFor(server);
  client->Host = "localhost";  // the name the good certificate holds
  client->ReadTimeout = kLimitMs;
  client->Security.tls = c.tls;
  client->Security.caFile = TestCertificates::Get().CaFile();
  if (c.login) {
    client->AuthenticationType = atPlain;
    client->UserId = "user@example.com";
    client->Password = "s3cret pass!";
    client->Security.logInAfterGreeting = true;
  }
  auto message = PlainMessage();
  if (c.mail) client->OpenConnection();

  const auto start = Clock::now();
  auto step = [&] {
    if (c.mail) client->SendMail(*message);
    else client->OpenConnection();
  };
  switch (c.expected) {
    case Expected::Opened:
      step();
      EXPECT_EQ(client->Extensions().Lines(), (std::vector<std::string>{"EXTENSION1", "EXTENSION2", "HELP"}));
      client->CloseConnection();
      return;
    case Expected::ReadTimeout:
      EXPECT_THROW(step(), EIdReadTimeout);
      break;
    case Expected::HandshakeTimeout:
      try {
        step();
        ADD_FAILURE() << "no time-out";
      } catch (const EIdTlsError& failure) {
        EXPECT_EQ(failure.Failure(), TlsFailure::TimedOut) << failure.Message();
      }
      break;
  }
  const auto took = Clock::now() - start;
  EXPECT_GE(took, kLimit);
  EXPECT_LT(took, kLimit + 1s);
  EXPECT_FALSE(client->IsConnected());
}

INSTANTIATE_TEST_SUITE_P(Steps, ReplyTimeLimit, testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
