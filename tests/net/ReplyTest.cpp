/*
 * Checks how the client reads numbered replies and judges them, against a server that plays a
 * fixed script. ReadReply gathers lines up to the closing one, keeps them for ReplyLines and
 * LastReplyLine, and returns the code. SendCommand writes a line, reads the reply the same way and
 * throws if the code isn't among those accepted.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/ConnectionTestSupport.h"

using namespace scripted;

namespace {

// The bytes in sent go out unchanged, while lines holds what should be left once blank lines are
// skipped and the ends trimmed.
struct ReplyCase {
  const char* name;
  std::string sent;
  std::vector<std::string> lines;
  // Taken from the closing line: 1 for +OK, 0 for -ERR or where no number stands.
  std::int16_t code;
};

// A dash in fourth place opens a multi-line reply, which ends at a line with the same first three
// characters and no dash after them. In "250-a", "251 b", "250 c" the middle line has another
// marker, so it is kept and reading goes on to "250 c".
const ReplyCase kReplyCases[] = {
    {"single line", "250 OK\r\n", {"250 OK"}, 250},
    {"multi-line", "250-first\r\n250-second\r\n250 last\r\n", {"250-first", "250-second", "250 last"}, 250},
    {"other code inside", "250-a\r\n251 b\r\n250 c\r\n", {"250-a", "251 b", "250 c"}, 250},
    {"short closing line", "250-a\r\n250\r\n", {"250-a", "250"}, 250},
    {"closing line trims short", "250-a\r\n \t250 \t\r\n", {"250-a", "250"}, 250},
    {"marker case-blind", "abc-x\r\nABC y\r\n", {"abc-x", "ABC y"}, 0},
    {"code of the last line", "250-a\r\n251 b\r\n250-c\r\n250 d\r\n", {"250-a", "251 b", "250-c", "250 d"}, 250},
    {"blank lines skipped", "\r\n \t\r\n250-a\r\n\r\n   \r\n250 b\r\n", {"250-a", "250 b"}, 250},
    {"bare LF", "250-first\n250-second\n250 last\n", {"250-first", "250-second", "250 last"}, 250},
    {"blanks trimmed", " \t250 OK \t\r\n", {"250 OK"}, 250},
    {"bytes above 127 kept", "250 \xA4\xA4\xA0\r\n", {"250 \xA4\xA4\xA0"}, 250},
    {"+OK", "+ok ready\r\n", {"+ok ready"}, 1},
    {"-ERR", "-ERR x\r\n", {"-ERR x"}, 0},
    {"no number", "abc\r\n", {"abc"}, 0},
    {"dash at the 3rd place", "25-x\r\n", {"25-x"}, 0},  // one line; "25-" spells no number
};

// Found by GoogleTest through the namespace of ReplyCase, so it must stay in the same one;
// failures then show the case name.
void PrintTo(const ReplyCase& c, std::ostream* out) { *out << c.name; }

class ReplyReading : public testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyReading, YieldsTheLinesAndTheCode) {
  const ReplyCase& c = GetParam();
  // Nothing follows the reply, so ReadReply must recognise the closing line by itself; waiting for
  // another line would fail the case.
  ScriptedServer server({Send(c.sent), StaySilent()});
  auto client = ConnectedClient(server);
  EXPECT_EQ(client->ReadReply({}), c.code);
  EXPECT_EQ(client->ReplyCode(), c.code);
  EXPECT_EQ(client->ReplyLines().Lines(), c.lines);
  // Needs at least one expected line in each case, as back() on an empty vector is undefined.
  EXPECT_EQ(client->LastReplyLine(), c.lines.back());
}

INSTANTIATE_TEST_SUITE_P(Replies, ReplyReading, testing::ValuesIn(kReplyCases),
                         [](const testing::TestParamInfo<ReplyCase>& info) {
                           // GoogleTest takes only letters, digits and underscores here, so "+OK"
                           // becomes "OK". Case names must still differ once stripped.
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p)
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           return name;
                         });

TEST(ReplyReading, ReadsReplyAfterReplyAndEachReadStartsAfresh) {
  // Both replies are sent together, so the first read must stop after "220 there" and leave "250
  // OK" for the second.
  ScriptedServer server({Send("220-hello\r\n220 there\r\n250 OK\r\n"), StaySilent()});
  auto client = ConnectedClient(server);
  EXPECT_EQ(client->ReadReply({220}), 220);
  EXPECT_EQ(client->ReplyLines().Count(), 2u);
  EXPECT_EQ(client->ReadReply({220, 250}), 250);
  EXPECT_EQ(client->ReplyLines().Lines(), std::vector<std::string>{"250 OK"});
}

TEST(ReplyReading, LastReplyLineIsEmptyBeforeAnyReply) {
  TIdTCPClient client;
  EXPECT_EQ(client.LastReplyLine(), "");
}

TEST(ReplyReading, AssemblesLinesThatArriveByteByByte) {
  // A receive may end anywhere, even between CR and LF, and the lines must come out the same.
  ScriptedServer server({SendSlowly("250-a\r\n250 b\r\n", 2), StaySilent()});
  auto client = ConnectedClient(server);
  EXPECT_EQ(client->ReadReply({250}), 250);
  EXPECT_EQ(client->ReplyLines().Lines(), (std::vector<std::string>{"250-a", "250 b"}));
}

TEST(SendCommand, WritesTheLineAndChecksTheReplyCode) {
  // Each ExpectLine holds back the next reply until a command has arrived, which keeps commands
  // and replies paired.
  ScriptedServer server({ExpectLine(), Send("500 what\r\n"), ExpectLine(), Send("250 OK\r\n"), ExpectLine(),
                         Send("550 no such user\r\n"), StaySilent()});
  auto client = ConnectedClient(server);
  EXPECT_EQ(client->SendCommand("NOOP", -1), 500);  // -1 accepts any reply
  EXPECT_EQ(client->SendCommand("Rset", {250, 251}), 250);
  try {
    client->SendCommand("RCPT to:<x@y>", 250);
    FAIL() << "a 550 reply was accepted";
  } catch (const EIdProtocolReplyError& e) {
    EXPECT_EQ(e.ErrorCode(), 550);
    EXPECT_STREQ(e.what(), "550 no such user");
  }
  // The failed reply stays readable and the connection usable.
  EXPECT_EQ(client->LastReplyLine(), "550 no such user");
  EXPECT_TRUE(client->IsConnected());
  client->CloseConnection();
  server.Finish();
  // Compared after the close, when all that the client wrote has arrived; "Rset" shows that
  // commands keep their case.
  EXPECT_EQ(server.Received(), "NOOP\r\nRset\r\nRCPT to:<x@y>\r\n");
}

TEST(SendCommand, ALoneNulOnlyReadsTheReply) {
  ScriptedServer server({Send("220 ready\r\n"), StaySilent()});
  auto client = ConnectedClient(server);
  // Built by count because the literal "\0" would make an empty string.
  EXPECT_EQ(client->SendCommand(std::string(1, '\0'), 220), 220);
  client->CloseConnection();
  server.Finish();
  // Neither the NUL nor a line end may be sent.
  EXPECT_EQ(server.Received(), "");
}

TEST(CheckReplyCode, AcceptsListedCodesOrAnyForAnEmptyList) {
  // Needs no connection: the code is passed in.
  TIdTCPClient client;
  EXPECT_EQ(client.CheckReplyCode(554, {}), 554);
  EXPECT_EQ(client.CheckReplyCode(251, {250, 251}), 251);
  // The list names single codes, so 252 is refused although it is next to 251.
  EXPECT_THROW(client.CheckReplyCode(252, {250, 251}), EIdProtocolReplyError);
}

}  // namespace
