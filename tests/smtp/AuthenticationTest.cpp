// AUTH LOGIN: when it runs (once per connection, again after a reconnect or a refusal), when it is
// skipped, and that the password leaves only base64-encoded inside the exchange.
#include <gtest/gtest.h>

#include <algorithm>

#include "smtp/IdSMTP.h"
#include "net/IdTCPExceptions.h"
#include "support/ScriptedServer.h"
#include "SmtpTestSupport.h"

using smtptest::ClientFor;
using smtptest::Ehlo;
using smtptest::Helo;
using smtptest::LinesStartingWith;
using smtptest::PlainMessage;
using smtptest::ReplyErrorOf;
using smtptest::Script;

namespace {

// The last line of kAuthLines is the base64 form of these 12 bytes (16 characters, no padding),
// and RefusedAuthStep searches for that form too. Change them together.
const std::string kPassword = "s3cret pass!";
// The hyphen after 250 marks a line with more to follow; the line with a space ends the reply.
// LOGIN stands second in the AUTH list, so the client has to look past the first mechanism.
const std::string kLoginOffered = "250-capture.test\r\n250-AUTH PLAIN LOGIN\r\n250 HELP\r\n";
const std::string kAuthLines = "auth LOGIN\r\n"
                               "dXNlckBleGFtcGxlLmNvbQ==\r\n"  // user@example.com
                               "czBqyuH0HCXyg4Do\r\n";         // the password
const std::string kMailLines = "Mail from:<sender@example.com>\r\n"
                               "RCPT to:<rcpt@example.com>\r\n"
                               "Data\r\n";

// Returns a client that is configured but not connected. Each test opens it itself, and
// AuthSkipped replaces the authentication type before doing so.
std::unique_ptr<TIdSMTP> LoginClient(const ScriptedServer& server) {
  auto client = ClientFor(server);
  client->AuthenticationType = atLogin;
  client->UserId = "user@example.com";
  client->Password = kPassword;
  return client;
}

// Queues the replies to the three lines of kAuthLines in order: two challenges, then the verdict
// on the password. It changes the script passed in and returns the same one, so calls can be
// nested or chained.
Script& Login(Script& script, std::string passwordReply = "235 2.7.0 accepted\r\n") {
  return script.Answer("334 VXNlcm5hbWU6\r\n").Answer("334 UGFzc3dvcmQ6\r\n").Answer(std::move(passwordReply));
}

// Mail from, RCPT, Data and the message text, all accepted.
Script& MailPart(Script& script) {
  return script.Answer("250 sender ok\r\n").Answer("250 recipient ok\r\n").Answer("354 go ahead\r\n").AcceptData();
}

// What the client sent for each transaction, from its Rset through Data (or up to the next Rset).
std::vector<std::string> TransactionHeads(const std::string& stream) {
  std::vector<std::string> heads;
  for (std::size_t at = stream.find("Rset\r\n"); at != std::string::npos; at = stream.find("Rset\r\n", at + 1)) {
    const std::size_t data = stream.find("Data\r\n", at);
    // npos is the largest value, so min picks whichever end was found. The 6 covers "Data\r\n" and
    // is added only to a real position, because npos + 6 would wrap round to 5. After a refused
    // login the Data found belongs to a later transaction, and the next Rset, being nearer, ends
    // the head.
    const std::size_t end = std::min(data == std::string::npos ? data : data + 6, stream.find("Rset\r\n", at + 1));
    heads.push_back(stream.substr(at, end == std::string::npos ? end : end - at));
  }
  return heads;
}

// One server script spans two connections. The first carries two messages, with the login only
// before the first; the second carries one message with a login of its own. That gives the three
// heads compared at the end.
TEST(AuthLogin, RunsOncePerConnectionAndAgainAfterAReconnect) {
  Script script;
  script.Greet(kLoginOffered).Answer("250 reset\r\n");
  MailPart(Login(script));
  MailPart(script.Answer("250 reset\r\n"));
  // The server must take one more line from the first connection before it accepts the second. The
  // new connection then needs a full greeting and a new login.
  script.Then(scripted::ExpectLine()).Then(scripted::Accept()).Greet(kLoginOffered).Answer("250 reset\r\n");
  MailPart(Login(script));
  ScriptedServer server(script.UntilClosed());
  auto client = LoginClient(server);
  auto message = PlainMessage();

  client->OpenConnection();
  // Opening the connection does not log in; the exchange runs inside SendMail, after Rset.
  EXPECT_FALSE(client->AuthenticationDone());
  client->SendMail(*message);
  EXPECT_TRUE(client->AuthenticationDone());
  client->SendMail(*message);
  client->CloseConnection();
  // Closing clears the flag, and this is what makes the next SendMail log in again.
  EXPECT_FALSE(client->AuthenticationDone());
  client->OpenConnection();
  client->SendMail(*message);
  client->CloseConnection();
  server.Finish();

  EXPECT_EQ(TransactionHeads(server.Received()),
            (std::vector<std::string>{"Rset\r\n" + kAuthLines + kMailLines, "Rset\r\n" + kMailLines,
                                      "Rset\r\n" + kAuthLines + kMailLines}));
}

// A 535 reply ends SendMail but leaves the connection open and the flag false, so a second call on
// the same connection starts over with Rset and the whole exchange. The first head therefore stops
// after the login lines, without any mail lines.
TEST(AuthLogin, RunsAgainAfterARefusedPassword) {
  Script script;
  script.Greet(kLoginOffered).Answer("250 reset\r\n");
  Login(script, "535 5.7.8 Authentication credentials invalid\r\n").Answer("250 reset\r\n");
  MailPart(Login(script));
  ScriptedServer server(script.UntilClosed());
  auto client = LoginClient(server);
  auto message = PlainMessage();

  client->OpenConnection();
  EXPECT_EQ(ReplyErrorOf([&] { client->SendMail(*message); }), "535 5.7.8 Authentication credentials invalid");
  EXPECT_FALSE(client->AuthenticationDone());
  EXPECT_TRUE(client->IsConnected());
  client->SendMail(*message);
  EXPECT_TRUE(client->AuthenticationDone());
  client->CloseConnection();
  server.Finish();

  EXPECT_EQ(TransactionHeads(server.Received()),
            (std::vector<std::string>{"Rset\r\n" + kAuthLines, "Rset\r\n" + kAuthLines + kMailLines}));
}

// Whichever step the server refuses, the failure names the server's line only; the password itself
// is never on the wire, and its base64 form only once the user name was accepted.
struct RefusedStepCase {
  const char* name;
  int acceptedSteps;  // AUTH steps answered 334 before the refusal
  // Holds the line end as sent; the test adds one to the exception's message before comparing.
  std::string refusal;
};

void PrintTo(const RefusedStepCase& c, std::ostream* out) { *out << c.name; }

class RefusedAuthStep : public testing::TestWithParam<RefusedStepCase> {};

TEST_P(RefusedAuthStep, KeepsThePasswordOutOfTheFailure) {
  Script script;
  script.Greet(kLoginOffered).Answer("250 reset\r\n");
  const char* challenges[] = {"334 VXNlcm5hbWU6\r\n", "334 UGFzc3dvcmQ6\r\n"};
  // With 0 accepted steps the refusal answers the auth command itself, with 1 the user name, and
  // with 2 the password.
  for (int i = 0; i < GetParam().acceptedSteps; ++i) script.Answer(challenges[i]);
  script.Answer(GetParam().refusal);
  ScriptedServer server(script.UntilClosed());
  auto client = LoginClient(server);
  auto message = PlainMessage();
  client->OpenConnection();
  try {
    client->SendMail(*message);
    FAIL() << "SendMail succeeded";
  } catch (const EIdException& e) {
    EXPECT_EQ(e.Message() + "\r\n", GetParam().refusal);
    // Both forms are searched for in what(), since base64 is an encoding that anyone can reverse,
    // not a protection.
    EXPECT_EQ(std::string(e.what()).find(kPassword), std::string::npos);
    EXPECT_EQ(std::string(e.what()).find("czNjcmV0IHBhc3Mh"), std::string::npos);
  }
  EXPECT_FALSE(client->AuthenticationDone());
  client->CloseConnection();
  server.Finish();
  const std::string stream = server.Received();
  EXPECT_EQ(stream.find(kPassword), std::string::npos);
  // The encoded password may be in the stream exactly when both challenges were sent. For the
  // UserName case the count is 1, so it must be absent.
  EXPECT_EQ(stream.find("czNjcmV0IHBhc3Mh") != std::string::npos, GetParam().acceptedSteps == 2);
  // A failed login must stop the transaction before its first mail command.
  EXPECT_EQ(LinesStartingWith(stream, "Mail"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Steps, RefusedAuthStep,
    testing::Values(RefusedStepCase{"AuthCommand", 0, "504 5.5.4 mechanism not supported\r\n"},
                    RefusedStepCase{"UserName", 1, "535 5.7.8 bad user\r\n"},
                    RefusedStepCase{"Password", 2, "535 5.7.8 Authentication credentials invalid\r\n"}),
    [](const testing::TestParamInfo<RefusedStepCase>& info) { return std::string(info.param.name); });

// No AUTH line when none is configured, when the server does not offer LOGIN, or when EHLO failed;
// the server's answer to MAIL then decides.
struct SkippedCase {
  const char* name;
  TAuthenticationType type;
  Script greeting;
  // What the client sends while opening: EHLO alone, or EHLO and then HELO when the first is
  // refused.
  std::string greetingStream;
};

void PrintTo(const SkippedCase& c, std::ostream* out) { *out << c.name; }

class AuthSkipped : public testing::TestWithParam<SkippedCase> {};

TEST_P(AuthSkipped, WithoutAnyError) {
  // A copy, because Answer and MailPart extend the script in place and the test parameter is
  // const.
  Script script = GetParam().greeting;
  script.Answer("250 reset\r\n");
  MailPart(script);
  ScriptedServer server(script.UntilClosed());
  auto client = LoginClient(server);
  // Replaces the atLogin set by LoginClient but leaves the user name and password, so credentials
  // alone must not start a login.
  client->AuthenticationType = GetParam().type;
  auto message = PlainMessage();
  client->OpenConnection();
  client->SendMail(*message);
  EXPECT_FALSE(client->AuthenticationDone());
  client->CloseConnection();
  server.Finish();
  const std::string stream = server.Received();
  // Compares everything from the first byte through "Data\r\n" (6 characters), so an extra line
  // anywhere before the message text would fail the test.
  EXPECT_EQ(stream.substr(0, stream.find("Data\r\n") + 6), GetParam().greetingStream + "Rset\r\n" + kMailLines);
}

// In the last case EHLO gets a 502 and the HELO reply lists no extensions, so the client has no
// offer of LOGIN to act on.
INSTANTIATE_TEST_SUITE_P(
    Cases, AuthSkipped,
    testing::Values(SkippedCase{"NoneConfigured", atNone, Script().Greet(kLoginOffered), Ehlo()},
                    SkippedCase{"LoginNotOffered", atLogin, Script().Greet("250-capture.test\r\n250 AUTH PLAIN\r\n"), Ehlo()},
                    SkippedCase{"AfterHelo", atLogin,
                                Script().Greet("502 not implemented\r\n").Answer("250 capture.test\r\n"), Ehlo() + Helo()}),
    [](const testing::TestParamInfo<SkippedCase>& info) { return std::string(info.param.name); });

// The result tells whether an exchange ran, while the flag tells whether anything is left to do,
// so they differ here. No connection is needed. SendMail with atNone leaves the flag false, as the
// NoneConfigured case shows.
TEST(RunAuthentication, WithNoneConfiguredRunsNoExchangeButCountsAsDone) {
  TIdSMTP client;
  EXPECT_FALSE(client.RunAuthentication());
  EXPECT_TRUE(client.AuthenticationDone());
}

}  // namespace
