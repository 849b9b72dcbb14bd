// Command pipelining (RFC 2920): when it is offered, and the envelope group, which leaves whole
// before its first reply is read and whose replies are read back one by one in order.
#include <gtest/gtest.h>

#include "smtp/IdSMTP.h"
#include "support/ScriptedServer.h"
#include "SmtpTestSupport.h"

using smtptest::ClientFor;
using smtptest::Ehlo;
using smtptest::Script;

namespace {

const std::string kPipeliningEhlo = "250-capture.test\r\n250-SIZE 10240000\r\n250 PIPELINING\r\n";
const std::string kGroup =
    "Rset\r\n"
    "Mail from:<sender@example.com>\r\n"
    "RCPT to:<a@example.com>\r\n"
    "RCPT to:<b@example.com>\r\n"
    "Data\r\n";

TEST(Pipelining, IsOfferedOnlyByAnEhloReplyThatAnnouncesIt) {
  const struct {
    const char* name;
    Script script;
    bool offered;
  } cases[] = {
      {"announced", Script().Greet(kPipeliningEhlo), true},
      {"in lower case", Script().Greet("250-capture.test\r\n250 pipelining\r\n"), true},
      {"not announced", Script().Greet("250-capture.test\r\n250 SIZE 1000\r\n"), false},
      {"a longer keyword", Script().Greet("250-capture.test\r\n250 PIPELININGX\r\n"), false},
      {"after HELO", Script().Greet("502 no\r\n").Answer("250 capture.test\r\n"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server(Script(c.script).UntilClosed());
    auto client = ClientFor(server);
    client->OpenConnection();
    EXPECT_EQ(client->PipeliningOffered(), c.offered);
    client->CloseConnection();
  }
}

// The server reads up to Data before it answers anything: a client that awaited a reply inside the
// group would time out here. All replies then arrive in one segment and are read back in order.
TEST(Pipelining, TheEnvelopeLeavesAsOneGroupAndItsRepliesAreReadInOrder) {
  ScriptedServer server(Script()
                            .Greet(kPipeliningEhlo)
                            .Then(scripted::ReadUntil("Data\r\n"))
                            .Then(scripted::Send("250 reset\r\n250 sender ok\r\n250 a ok\r\n"
                                                 "550-5.1.1 no such\r\n550 5.1.1 user\r\n354 go ahead\r\n"))
                            .UntilClosed());
  auto client = ClientFor(server);
  client->OpenConnection();
  client->WriteEnvelopeGroup("sender@example.com", {"a@example.com", "b@example.com"});
  EXPECT_EQ(client->ReadEnvelopeReply(), 250);
  EXPECT_EQ(client->LastReplyLine(), "250 sender ok");
  EXPECT_EQ(client->ReadEnvelopeReply(), 250);
  EXPECT_EQ(client->ReadEnvelopeReply(), 550);
  EXPECT_EQ(client->ReplyLines().Count(), 2u);
  EXPECT_EQ(client->ReadEnvelopeReply(), 354);
  client->CloseConnection();
  server.Finish();
  EXPECT_EQ(server.Received(), Ehlo() + kGroup + "Quit\r\n");
}

// The login's reply decides whether anything may follow it, so a due login runs in lock-step after
// Rset and the group starts at Mail from.
TEST(Pipelining, ADueLoginRunsBeforeTheGroupInLockStep) {
  ScriptedServer server(Script()
                            .Greet("250-capture.test\r\n250-AUTH LOGIN\r\n250 PIPELINING\r\n")
                            .Answer("250 reset\r\n")
                            .Answer("334 VXNlcm5hbWU6\r\n")
                            .Answer("334 UGFzc3dvcmQ6\r\n")
                            .Answer("235 welcome\r\n")
                            .Then(scripted::ReadUntil("Data\r\n"))
                            .Then(scripted::Send("250 sender ok\r\n250 ok\r\n354 go\r\n"))
                            .UntilClosed());
  auto client = ClientFor(server);
  client->AuthenticationType = atLogin;
  client->UserId = "user";
  client->Password = "secret";
  client->OpenConnection();
  client->WriteEnvelopeGroup("sender@example.com", {"a@example.com"});
  EXPECT_EQ(client->ReadEnvelopeReply(), 250);
  EXPECT_EQ(client->ReadEnvelopeReply(), 250);
  EXPECT_EQ(client->ReadEnvelopeReply(), 354);
  client->DropConnection();  // a 354 leaves the server in its data: only a new connection starts afresh
  server.Finish();
  EXPECT_EQ(server.Received(), Ehlo() + "Rset\r\nauth LOGIN\r\ndXNlcg==\r\nc2VjcmV0\r\n"
                                        "Mail from:<sender@example.com>\r\nRCPT to:<a@example.com>\r\nData\r\n");
}

}  // namespace
