// Opening the conversation: greeting, EHLO with its scheme list, the HELO fallback, and closing.
#include <gtest/gtest.h>

#include "smtp/IdSMTP.h"
#include "net/IdTCPExceptions.h"
#include "support/ScriptedServer.h"
#include "SmtpTestSupport.h"

using smtptest::ClientFor;
using smtptest::Ehlo;
using smtptest::Helo;
using smtptest::Script;

namespace {

// The name becomes part of the test's name, so it must be unique in its table and hold only
// letters, digits and underscores.
struct SchemeCase {
  const char* name;
  std::string ehloReply;
  std::vector<std::string> schemes;
};

// GoogleTest finds this by argument lookup and prints the name. Without it a failure would show
// the raw bytes of the struct.
void PrintTo(const SchemeCase& c, std::ostream* out) { *out << c.name; }

class OfferedSchemes : public testing::TestWithParam<SchemeCase> {};

TEST_P(OfferedSchemes, AreCollectedFromTheSecondReplyLineOn) {
  ScriptedServer server(Script().Greet(GetParam().ehloReply).UntilClosed());
  auto client = ClientFor(server);
  client->OpenConnection();
  // The whole list is compared, so order, spelling in capitals and the absence of duplicates all
  // count.
  EXPECT_EQ(client->OfferedAuthSchemes().Lines(), GetParam().schemes);
  const bool loginOffered = std::find(GetParam().schemes.begin(), GetParam().schemes.end(), "LOGIN") !=
                            GetParam().schemes.end();
  EXPECT_EQ(client->IsAuthSchemeOffered(atLogin), loginOffered);
  // atNone stands for no login and must not count as offered, whatever the server lists.
  EXPECT_FALSE(client->IsAuthSchemeOffered(atNone));
  client->CloseConnection();
  server.Finish();
  // An EHLO that is answered with 250 is not followed by HELO, and collecting the schemes sends
  // nothing more.
  EXPECT_EQ(server.Received(), Ehlo() + "Quit\r\n");
}

// The cases pin the whole-word match of the keyword: AUTH followed by a blank or "=" counts in any
// letter case, XAUTH and AUTHX do not. In OneLineReply the only line is the first one, which is
// not an extension line, so the list stays empty.
INSTANTIATE_TEST_SUITE_P(
    EhloReplies, OfferedSchemes,
    testing::Values(
        SchemeCase{"ListWithBlanks", "250-hello\r\n250-AUTH LOGIN PLAIN\r\n250 HELP\r\n", {"LOGIN", "PLAIN"}},
        SchemeCase{"EqualsSign", "250-hello\r\n250-AUTH=LOGIN\r\n250 HELP\r\n", {"LOGIN"}},
        SchemeCase{"LowerCase", "250-hello\r\n250-auth login\r\n250 HELP\r\n", {"LOGIN"}},
        SchemeCase{"DuplicatesOnce", "250-hello\r\n250-AUTH LOGIN\r\n250 AUTH=LOGIN\r\n", {"LOGIN"}},
        SchemeCase{"EqualsInsideTheList", "250-hello\r\n250-AUTH LOGIN=PLAIN\r\n250 HELP\r\n", {"LOGIN", "PLAIN"}},
        SchemeCase{"OneLineReply", "250 AUTH LOGIN\r\n", {}},
        SchemeCase{"PrefixedKeyword", "250-hello\r\n250-XAUTH LOGIN\r\n250 HELP\r\n", {}},
        SchemeCase{"LongerKeyword", "250-hello\r\n250-AUTHX LOGIN\r\n250 HELP\r\n", {}},
        SchemeCase{"KeywordAlone", "250-hello\r\n250 AUTH\r\n", {}},
        SchemeCase{"DoubleBlankGivesNoEmptyScheme", "250-hello\r\n250 AUTH LOGIN  PLAIN\r\n", {"LOGIN", "PLAIN"}}),
    [](const testing::TestParamInfo<SchemeCase>& info) { return std::string(info.param.name); });

// One script serves two connections in turn. Greet takes the reply to EHLO and the Answer after it
// is the reply to HELO, so the 502 is what makes the client fall back.
TEST(OpenConnection, EmptiesTheSchemesOfTheLastConnectionAndFallsBackToHelo) {
  ScriptedServer server(Script()
                            .Greet("250-hello\r\n250 AUTH LOGIN\r\n")
                            .Then(scripted::ExpectLine())  // Quit
                            .Then(scripted::Accept())
                            .Greet("502 command not implemented\r\n")
                            .Answer("250 hello\r\n")
                            .UntilClosed());
  auto client = ClientFor(server);
  client->OpenConnection();
  // Unless the first connection did fill the list, the check that the second one empties it would
  // prove nothing.
  ASSERT_TRUE(client->IsAuthSchemeOffered(atLogin));
  client->CloseConnection();

  client->OpenConnection();
  EXPECT_TRUE(client->IsConnected());
  EXPECT_TRUE(client->OfferedAuthSchemes().Empty());
  EXPECT_FALSE(client->IsAuthSchemeOffered(atLogin));
  client->CloseConnection();
  server.Finish();
  // The record runs on across both connections, and HELO appears only after the second EHLO.
  EXPECT_EQ(server.Received(), Ehlo() + "Quit\r\n" + Ehlo() + Helo() + "Quit\r\n");
}

// The expected stream is everything the client writes, from the first byte to the last, so a case
// also pins what is not sent after the refusal.
struct RefusalCase {
  const char* name;
  std::vector<scripted::Step> script;
  std::string expectedStream;
  std::string message;
  std::int16_t code;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class OpenConnectionRefused : public testing::TestWithParam<RefusalCase> {};

// A refusal ends the conversation: Quit is written and the socket closed before the failure leaves.
TEST_P(OpenConnectionRefused, FailsWithTheReplyLineAfterQuit) {
  ScriptedServer server(GetParam().script);
  auto client = ClientFor(server);
  // Caught by hand because the reply line and its code are both looked at. An exception of another
  // type leaves the test body and fails the case.
  try {
    client->OpenConnection();
    FAIL() << "OpenConnection succeeded";
  } catch (const EIdProtocolReplyError& e) {
    EXPECT_EQ(e.Message(), GetParam().message);
    EXPECT_EQ(e.ErrorCode(), GetParam().code);
  }
  EXPECT_FALSE(client->IsConnected());
  server.Finish();
  EXPECT_EQ(server.Received(), GetParam().expectedStream);
}

// In Greeting554 the client has not said EHLO yet, so Quit is all it writes. In Helo501 the 502
// only leads on to HELO, and the failure carries HELO's reply, not EHLO's.
INSTANTIATE_TEST_SUITE_P(
    Replies, OpenConnectionRefused,
    testing::Values(
        RefusalCase{"Greeting554",
                    {scripted::Send("554 no service here\r\n"), scripted::StaySilent()},
                    "Quit\r\n", "554 no service here", 554},
        RefusalCase{"Helo501",
                    Script().Greet("502 not implemented\r\n").Answer("501 syntax error\r\n").UntilClosed(),
                    Ehlo() + Helo() + "Quit\r\n", "501 syntax error", 501}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// Unlike a refusal, a lost connection gets no Quit, since there is nobody left to read it.
TEST(OpenConnection, PeerGoneBeforeTheGreetingFailsClosedAndWritesNothing) {
  ScriptedServer server({scripted::Close()});
  auto client = ClientFor(server);
  EXPECT_THROW(client->OpenConnection(), EIdConnClosedGracefully);
  EXPECT_FALSE(client->IsConnected());
  server.Finish();
  EXPECT_EQ(server.Received(), "");
}

TEST(CloseConnection, AfterThePeersCloseWasNoticedWritesNothingAndRaisesNothing) {
  // The peer reads "Mail from" and leaves without answering; the reply read notices it.
  ScriptedServer server(Script().Greet().Answer("250 reset\r\n").Then(scripted::ExpectLine()).Then(scripted::Close()).Steps());
  auto client = ClientFor(server);
  client->OpenConnection();
  // A message left at its defaults has no sender, which is why the envelope line below reads "Mail
  // from:<>".
  TIdMessage message;
  EXPECT_THROW(client->SendMail(message), EIdConnClosedGracefully);
  // SendMail has already found the peer gone, so closing must not try to write Quit. The expected
  // stream below ends at "Mail from" for that reason.
  EXPECT_NO_THROW(client->CloseConnection());
  EXPECT_FALSE(client->IsConnected());
  server.Finish();
  EXPECT_EQ(server.Received(), Ehlo() + "Rset\r\nMail from:<>\r\n");
}

// The first call covers an object that was never opened, the second a repeated close.
TEST(CloseConnection, OnAClosedObjectDoesNothing) {
  TIdSMTP client;
  EXPECT_NO_THROW(client.CloseConnection());
  EXPECT_NO_THROW(client.CloseConnection());
  EXPECT_FALSE(client.IsConnected());
}

}  // namespace

// The size limit is SIZE's figure; a SIZE without a usable one sets none (RFC 1870: 0 is no fixed
// limit), and only the keyword SIZE on an extension line counts.
TEST(OpenConnection, LearnsTheSizeLimitFromTheSizeExtension) {
  // A limit of 0 means that no limit is known, the same value for a missing, a malformed and an
  // explicit zero figure.
  const struct {
    std::string ehloReply;
    std::uint64_t limit;
  } cases[] = {
      {"250-hello\r\n250 SIZE 10240000\r\n", 10240000},
      {"250-hello\r\n250-size 52428800\r\n250 HELP\r\n", 52428800},
      {"250-hello\r\n250 SIZE\r\n", 0},
      {"250-hello\r\n250 SIZE 0\r\n", 0},
      {"250-hello\r\n250 SIZE ten\r\n", 0},
      {"250-hello\r\n250 SIZE 12ab\r\n", 0},
      {"250-hello\r\n250 SIZE 99999999999999999999999\r\n", 0},
      {"250-hello\r\n250 SIZES 100\r\n", 0},
      {"250 SIZE 100\r\n", 0},  // the first line names the server
      {"250-hello\r\n250 HELP\r\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ehloReply);
    ScriptedServer server(Script().Greet(c.ehloReply).UntilClosed());
    auto client = ClientFor(server);
    client->OpenConnection();
    // The figure is taken whole or not at all: "12ab" does not count as 12, and the row of nines,
    // too large for 64 bits, gives 0 and neither wraps nor stops at the maximum.
    EXPECT_EQ(client->SizeLimit(), c.limit);
    client->CloseConnection();
    server.Finish();
  }
}
