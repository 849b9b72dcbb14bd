// Mail transactions: the exact client byte stream, the RCPT order, refusals, and X-Mailer.
#include <gtest/gtest.h>

#include "smtp/IdSMTP.h"
#include "net/IdTCPExceptions.h"
#include "support/ScriptedServer.h"
#include "SmtpTestSupport.h"

using smtptest::ClientFor;
using smtptest::Ehlo;
using smtptest::LinesStartingWith;
using smtptest::PlainMessage;
using smtptest::PlainMessageText;
using smtptest::ReplyErrorOf;
using smtptest::Script;

namespace {

// Runs SendMail against a scripted server and compares what the client sent, or the exception it
// raised, with expected text. Each test builds a Script whose answers must follow the client's
// lines one for one, points a client at that server, then opens, sends and closes. Received is
// read after Finish, once the close has let the script's last step end. TransactionStream gives
// the expected bytes of one accepted mail to a single recipient; the recipient tests compare only
// RCPT lines, and the parameterized ones vary the refused position and the X-Mailer setting.
std::string TransactionStream(const TIdMessage& message) {
  return "Rset\r\n"
         "Mail from:<sender@example.com>\r\n"
         "RCPT to:<rcpt@example.com>\r\n"
         "Data\r\n" +
         PlainMessageText(message) + ".\r\n";
}

TEST(SendMail, OneTransactionIsThisByteStream) {
  ScriptedServer server(Script().Greet().Transaction().UntilClosed());
  auto client = ClientFor(server);
  auto message = PlainMessage();
  client->OpenConnection();
  client->SendMail(*message);
  client->CloseConnection();
  server.Finish();
  EXPECT_EQ(server.Received(), Ehlo() + TransactionStream(*message) + "Quit\r\n");
}

TEST(SendMail, TwoTransactionsShareOneGreeting) {
  // Greet appears once, so a second connection or a repeated EHLO would not fit the answers that
  // follow.
  ScriptedServer server(Script().Greet().Transaction().Transaction().UntilClosed());
  auto client = ClientFor(server);
  auto message = PlainMessage();
  client->OpenConnection();
  client->SendMail(*message);
  client->SendMail(*message);
  client->CloseConnection();
  server.Finish();
  EXPECT_EQ(server.Connections(), 1);
  EXPECT_EQ(server.Received(), Ehlo() + TransactionStream(*message) + TransactionStream(*message) + "Quit\r\n");
}

// Replaces the single recipient of PlainMessage with four addresses over three lists. Two share
// the To list, one with a display name, so both the splitting and the dropping of the name are
// exercised.
std::unique_ptr<TIdMessage> MessageForFour() {
  auto message = PlainMessage();
  message->Recipients().SetAddressesText("to1@example.com, Second <to2@example.com>");
  message->CCList().SetAddressesText("cc@example.com");
  message->BccList().SetAddressesText("bcc@example.com");
  return message;
}

// Keeps the order of the envelope: To, Cc, Bcc. RefusedRecipient takes prefixes of this list, so
// the order here must match the order of sending.
const std::vector<std::string> kFourRcptLines = {"RCPT to:<to1@example.com>\r\n", "RCPT to:<to2@example.com>\r\n",
                                                 "RCPT to:<cc@example.com>\r\n", "RCPT to:<bcc@example.com>\r\n"};

TEST(SendMail, SendsOneRcptPerAddressToThenCcThenBcc) {
  // The count must equal the number of addresses. With 3, the fourth RCPT would receive the 354
  // meant for Data.
  ScriptedServer server(Script().Greet().Transaction(4).UntilClosed());
  auto client = ClientFor(server);
  auto message = MessageForFour();
  client->OpenConnection();
  client->SendMail(*message);
  client->CloseConnection();
  server.Finish();
  EXPECT_EQ(LinesStartingWith(server.Received(), "RCPT"), kFourRcptLines);
}

// A refused recipient fails the whole transaction, and no further line follows it: each RCPT
// waits for its answer before the next one is sent. The connection stays open, and the next
// SendMail starts clean with Rset.
class RefusedRecipient : public testing::TestWithParam<int> {};

TEST_P(RefusedRecipient, FailsSendMailAndLeavesTheConnectionOpen) {
  const int refused = GetParam();
  Script script;
  script.Greet().Answer("250 reset\r\n").Answer("250 sender ok\r\n");
  // With refused = 2, both To addresses get 250 and the Cc address gets the 550. The
  // Transaction(4) after it serves the second SendMail, starting with the answer to its Rset.
  for (int i = 0; i < refused; ++i) script.Answer("250 recipient ok\r\n");
  script.Answer("550 5.1.1 no such user\r\n").Transaction(4);
  ScriptedServer server(script.UntilClosed());
  auto client = ClientFor(server);
  auto message = MessageForFour();
  client->OpenConnection();
  try {
    client->SendMail(*message);
    FAIL() << "SendMail succeeded";
  } catch (const EIdProtocolReplyError& e) {
    EXPECT_EQ(e.Message(), "550 5.1.1 no such user");
    EXPECT_EQ(e.ErrorCode(), 550);
  }
  EXPECT_TRUE(client->IsConnected());
  client->SendMail(*message);
  client->CloseConnection();
  server.Finish();

  const std::string stream = server.Received();
  // Cuts the stream just before the second Rset, leaving the greeting and the failed attempt.
  // Without a second Rset, find gives npos and the whole stream is kept.
  const std::string failedPart = stream.substr(0, stream.find("Rset", stream.find("Rset") + 1));
  // The refused line itself was sent, hence the + 1: refused = 0 expects one RCPT line, refused =
  // 3 expects all four.
  const std::vector<std::string> sentBeforeRefusal(kFourRcptLines.begin(), kFourRcptLines.begin() + refused + 1);
  EXPECT_EQ(LinesStartingWith(failedPart, "RCPT"), sentBeforeRefusal);
  EXPECT_EQ(failedPart.find("Data"), std::string::npos);
  EXPECT_EQ(LinesStartingWith(stream, "Rset").size(), 2u);
  // This ending shows that the second mail ran through to its closing dot before Quit.
  EXPECT_TRUE(stream.ends_with(".\r\nQuit\r\n"));
}

// Positions in kFourRcptLines: 0 and 1 are the To addresses, 2 is Cc and 3 is Bcc.
INSTANTIATE_TEST_SUITE_P(WhichRecipient, RefusedRecipient, testing::Values(0, 1, 2, 3));

// 251 is a success code in SMTP, yet the client raises the same error as for a refusal, so no
// answer to Data is scripted.
TEST(SendMail, Only250AcceptsARecipient) {
  ScriptedServer server(Script()
                            .Greet()
                            .Answer("250 reset\r\n")
                            .Answer("250 sender ok\r\n")
                            .Answer("251 user not local; will forward\r\n")
                            .UntilClosed());
  auto client = ClientFor(server);
  auto message = PlainMessage();
  client->OpenConnection();
  EXPECT_THROW(client->SendMail(*message), EIdProtocolReplyError);
  client->CloseConnection();
}

// The steps are spelled out because Transaction would answer Rset with 250. Here a 500 must not
// stop the mail.
TEST(SendMail, AnyAnswerToRsetAndAnEmptySenderAreTaken) {
  ScriptedServer server(Script()
                            .Greet()
                            .Answer("500 unknown command\r\n")
                            .Answer("250 sender ok\r\n")
                            .Answer("250 recipient ok\r\n")
                            .Answer("354 go ahead\r\n")
                            .AcceptData()
                            .UntilClosed());
  auto client = ClientFor(server);
  auto message = PlainMessage();
  // An empty address still produces a Mail from line, with nothing between the brackets.
  message->From().Address.clear();
  client->OpenConnection();
  client->SendMail(*message);
  client->CloseConnection();
  server.Finish();
  EXPECT_EQ(LinesStartingWith(server.Received(), "Mail"), std::vector<std::string>{"Mail from:<>\r\n"});
}

TEST(SendMail, RefusedDataOrEndOfDataFailsWithTheReplyLine) {
  // Two failures on one connection: the first mail stops at Data with 451, the second gets 354 and
  // is refused after its text. AcceptData cannot serve there, since it answers 250.
  ScriptedServer server(Script()
                            .Greet()
                            .Answer("250 reset\r\n")
                            .Answer("250 sender ok\r\n")
                            .Answer("250 recipient ok\r\n")
                            .Answer("451 try again later\r\n")
                            .Answer("250 reset\r\n")
                            .Answer("250 sender ok\r\n")
                            .Answer("250 recipient ok\r\n")
                            .Answer("354 go ahead\r\n")
                            .Then(scripted::ReadUntil("\r\n.\r\n"))
                            .Then(scripted::Send("554 rejected as spam\r\n"))
                            .UntilClosed());
  auto client = ClientFor(server);
  auto message = PlainMessage();
  client->OpenConnection();
  EXPECT_EQ(ReplyErrorOf([&] { client->SendMail(*message); }), "451 try again later");
  EXPECT_EQ(ReplyErrorOf([&] { client->SendMail(*message); }), "554 rejected as spam");
  EXPECT_TRUE(client->IsConnected());
  client->CloseConnection();
}

struct MailAgentCase {
  const char* name;
  std::string mailAgent;
  std::string carried;  // the X-Mailer value the message held before; empty: none
  // Whole lines with their CR LF, as LinesStartingWith returns them; an empty list means that no
  // X-Mailer line may be sent.
  std::vector<std::string> expectedLines;
};

// GoogleTest finds this overload by the argument's type and prints the case name instead of the
// raw bytes of the struct.
void PrintTo(const MailAgentCase& c, std::ostream* out) { *out << c.name; }

class MailAgent : public testing::TestWithParam<MailAgentCase> {};

TEST_P(MailAgent, SetsTheXMailerHeaderOfTheMessage) {
  ScriptedServer server(Script().Greet().Transaction().UntilClosed());
  auto client = ClientFor(server);
  client->MailAgent = GetParam().mailAgent;
  auto message = PlainMessage();
  // An unrelated header that has to survive whatever happens to X-Mailer.
  message->ExtraHeaders().Add("X-Tag: kept");
  if (!GetParam().carried.empty()) message->ExtraHeaders().SetHeader("X-Mailer", GetParam().carried);
  client->OpenConnection();
  client->SendMail(*message);
  client->CloseConnection();
  server.Finish();
  const std::string stream = server.Received();
  EXPECT_EQ(LinesStartingWith(stream, "X-Mailer"), GetParam().expectedLines);
  EXPECT_EQ(message->ExtraHeaders().HeaderValue("X-Mailer"), GetParam().mailAgent);  // the change stays
  // X-Tag must directly follow X-Library, so an X-Mailer line written between them would fail
  // here.
  EXPECT_NE(stream.find("X-Library: Corvane 1.0\r\nX-Tag: kept\r\n"), std::string::npos);
}

// Crosses an empty or set MailAgent with a message that does or does not already carry the header.
// The last argument makes each case's name its test name suffix, so names must be unique and use
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Values, MailAgent,
    testing::Values(MailAgentCase{"EmptyLeavesNone", "", "", {}},
                    MailAgentCase{"EmptyRemovesTheCarriedOne", "", "Old Mailer 0.9", {}},
                    MailAgentCase{"SetAddsIt", "Mailer 1", "", {"X-Mailer: Mailer 1\r\n"}},
                    MailAgentCase{"SetReplacesTheCarriedOne", "Mailer 1", "Old Mailer 0.9", {"X-Mailer: Mailer 1\r\n"}}),
    [](const testing::TestParamInfo<MailAgentCase>& info) { return std::string(info.param.name); });

}  // namespace
