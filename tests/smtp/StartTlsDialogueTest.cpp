// The STARTTLS dialogue byte for byte against a scripted server: what goes out before and after the
// handshake, bytes injected in the clear after the 220, a refusal, a silent handshake, the early
// login, and that nothing learnt before the handshake is kept after it.
#include <gtest/gtest.h>

#include "coders/IdCoder3To4.h"
#include "net/TlsExceptions.h"
#include "smtp/IdSMTP.h"
#include "smtp/SmtpSecurityErrors.h"
#include "support/ScriptedServer.h"
#include "support/TestCertificates.h"
#include "SmtpTestSupport.h"

using smtptest::ClientFor;
using smtptest::Ehlo;
using smtptest::PlainMessage;
using smtptest::PlainMessageText;
using smtptest::Script;

namespace {

// Drives OpenConnection through the ways a STARTTLS upgrade can go and checks the bytes sent, the
// error text and the client's state afterwards. StartTlsClient sets the security options,
// ServerTls adds the server's half of the handshake to a script, and FailureOf with Label turns a
// failed open into comparable text. A script answers EHLO, then STARTTLS, and after a handshake
// needs an answer for a second EHLO before any login or mail.
const std::string kStartTlsOffered = "250-capture.test\r\n250-STARTTLS\r\n250 HELP\r\n";

std::unique_ptr<TIdSMTP> StartTlsClient(const ScriptedServer& server, SmtpTls mode) {
  auto client = ClientFor(server);
  client->Host = "localhost";
  client->Security.tls = mode;
  client->Security.caFile = TestCertificates::Get().CaFile();
  // By itself this causes no login: tests that set no user and leave bestAuthMechanism alone
  // expect no auth line.
  client->Security.logInAfterGreeting = true;
  return client;
}

scripted::Step ServerTls() {
  const auto& certificates = TestCertificates::Get();
  return scripted::StartTls(certificates.Certificate("good"), certificates.Key("good"));
}

// Returns a marker when the open succeeds, so a missing failure shows up as a text mismatch.
std::string FailureOf(TIdSMTP& client) {
  try {
    client.OpenConnection();
  } catch (const std::exception& failure) {
    return failure.what();
  }
  return "(opened)";
}

std::string Label(const ScriptedServer& server) { return "localhost:" + std::to_string(server.Port()); }

TEST(StartTls, BytesInjectedAfterThe220AreNeverReadAsTls) {
  Script script;
  // The extra lines travel in the same Send as the 220, so they reach the client in the clear
  // before any handshake. They imitate an EHLO reply offering AUTH PLAIN.
  script.Greet(kStartTlsOffered).Answer("220 go ahead\r\n250-injected\r\n250 AUTH PLAIN\r\n");
  ScriptedServer server(script.UntilClosed());
  auto client = StartTlsClient(server, SmtpTls::StartTls);

  EXPECT_EQ(FailureOf(*client), Label(server) + " sent data in the clear before the TLS handshake (plaintext "
                                                "injection); nothing of it is read");
  EXPECT_FALSE(client->IsConnected());
  server.Finish();
  // No handshake began and nothing more went out in the clear, not even Quit.
  EXPECT_EQ(server.Received(), Ehlo() + "STARTTLS\r\n");
}

TEST(StartTls, AfterTheHandshakeEverythingLearntBeforeIsForgotten) {
  Script script;
  // The two EHLO replies share no mechanism, and 8BITMIME appears only in this one. The exact
  // comparisons below would therefore expose any entry kept from before the handshake.
  script.Greet("250-capture.test\r\n250-STARTTLS\r\n250-AUTH PLAIN LOGIN\r\n250 8BITMIME\r\n")
      .Answer("220 go ahead\r\n")
      .Then(ServerTls())
      .Answer("250-capture.test\r\n250 AUTH XOAUTH2\r\n")
      .Transaction();
  ScriptedServer server(script.UntilClosed());
  auto client = StartTlsClient(server, SmtpTls::StartTls);
  auto message = PlainMessage();

  client->OpenConnection();
  EXPECT_TRUE(client->Encrypted());
  EXPECT_EQ(client->OfferedAuthSchemes().Lines(), std::vector<std::string>{"XOAUTH2"});
  EXPECT_EQ(client->Extensions().Lines(), std::vector<std::string>{"AUTH"});
  client->SendMail(*message);
  client->CloseConnection();
  server.Finish();
  // The server's record holds the decrypted bytes after the handshake: EHLO again, then the mail.
  EXPECT_EQ(server.Received(), Ehlo() + "STARTTLS\r\n" + Ehlo() + "Rset\r\nMail from:<sender@example.com>\r\n"
                                   "RCPT to:<rcpt@example.com>\r\nData\r\n" + PlainMessageText(*message) + ".\r\nQuit\r\n");
}

TEST(StartTls, TheLoginComesRightAfterTheSecondEhloWithTheMechanismOfferedThere) {
  Script script;
  script.Greet(kStartTlsOffered)
      .Answer("220 go ahead\r\n")
      .Then(ServerTls())
      .Answer("250-capture.test\r\n250 AUTH LOGIN\r\n")
      .Answer("334 VXNlcm5hbWU6\r\n")
      .Answer("334 UGFzc3dvcmQ6\r\n")
      .Answer("235 2.7.0 accepted\r\n")
      .Transaction();
  ScriptedServer server(script.UntilClosed());
  auto client = StartTlsClient(server, SmtpTls::StartTls);
  client->UserId = "user@example.com";
  client->Password = "s3cret pass!";
  // No AuthenticationType is set, so the mechanism comes from the server's offer. The first EHLO
  // reply had no AUTH line, which leaves the second as the source of LOGIN.
  client->Security.bestAuthMechanism = true;
  auto message = PlainMessage();

  client->OpenConnection();
  EXPECT_TRUE(client->AuthenticationDone());
  client->SendMail(*message);
  client->CloseConnection();
  server.Finish();
  // The LOGIN exchange is the one the client always spoke; SendMail does not run it again.
  const std::string opening =
      Ehlo() + "STARTTLS\r\n" + Ehlo() + "auth LOGIN\r\ndXNlckBleGFtcGxlLmNvbQ==\r\nczNjcmV0IHBhc3Mh\r\nRset\r\n";
  // Compares only the start of the stream. It ends with the Rset of SendMail, which proves that
  // the login was finished before the mail began.
  EXPECT_EQ(server.Received().substr(0, opening.size()), opening);
  EXPECT_EQ(smtptest::LinesStartingWith(server.Received(), "auth").size(), 1u);
}

TEST(StartTls, ARefusalFailsUnderStartTlsAndLeavesPlainSmtpUnderAuto) {
  {
    ScriptedServer server(Script().Greet(kStartTlsOffered).Answer("454 4.7.0 TLS not available\r\n").UntilClosed());
    auto client = StartTlsClient(server, SmtpTls::StartTls);
    EXPECT_EQ(FailureOf(*client), Label(server) + " refused STARTTLS (454 4.7.0 TLS not available)");
    server.Finish();
    // The refusal arrived as an ordinary reply, so the client still says Quit, unlike after
    // injected data.
    EXPECT_EQ(server.Received(), Ehlo() + "STARTTLS\r\nQuit\r\n");
  }
  {
    // The transaction follows the 454 directly: under Auto the client goes on in the same session,
    // without a new connection or EHLO.
    ScriptedServer server(
        Script().Greet(kStartTlsOffered).Answer("454 4.7.0 TLS not available\r\n").Transaction().UntilClosed());
    auto client = StartTlsClient(server, SmtpTls::Auto);
    std::vector<std::string> warnings;
    client->OnSecurityWarning = [&](const std::string& text) { warnings.push_back(text); };
    auto message = PlainMessage();
    client->OpenConnection();
    client->SendMail(*message);
    client->CloseConnection();
    server.Finish();
    // Comparing the whole list also requires that the warning is given exactly once.
    EXPECT_EQ(warnings, std::vector<std::string>{"warning: " + Label(server) +
                                                 " refused STARTTLS (454 4.7.0 TLS not available); the mails go out "
                                                 "unencrypted"});
    EXPECT_FALSE(client->Encrypted());
    EXPECT_EQ(smtptest::LinesStartingWith(server.Received(), "Mail from").size(), 1u);
  }
}

TEST(StartTls, NotOfferedFailsBeforeMailAndSaysSo) {
  ScriptedServer server(Script().Greet("250-capture.test\r\n250 8BITMIME\r\n").UntilClosed());
  auto client = StartTlsClient(server, SmtpTls::StartTls);
  EXPECT_EQ(FailureOf(*client), Label(server) + " does not offer STARTTLS");
  server.Finish();
  // STARTTLS is not even tried when the EHLO reply lacks it.
  EXPECT_EQ(server.Received(), Ehlo() + "Quit\r\n");
}

// A handshake the server never answers is bounded by the reply time limit (one it trickles:
// ReplyTimeLimitTest).
TEST(StartTls, TheHandshakeIsBoundedByTheReplyTimeLimit) {
  Script script;
  script.Greet(kStartTlsOffered).Answer("220 go ahead\r\n").Then(scripted::StaySilent());
  // Steps is used because the script already ends in StaySilent, which UntilClosed would add
  // again.
  ScriptedServer server(script.Steps());
  auto client = StartTlsClient(server, SmtpTls::StartTls);
  // Replaces the 5000 ms of ClientFor to keep the test short; the same number must appear in the
  // expected message.
  client->ReadTimeout = 300;
  try {
    client->OpenConnection();
    FAIL() << "opened";
  } catch (const EIdTlsError& failure) {
    EXPECT_EQ(failure.Failure(), TlsFailure::TimedOut);
    EXPECT_EQ(failure.Message(), "TLS handshake with " + Label(server) + " timed out after 300 ms");
  }
  EXPECT_FALSE(client->IsConnected());
}

}  // namespace
