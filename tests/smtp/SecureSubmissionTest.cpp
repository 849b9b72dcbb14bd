// Secure submission against real servers (aiosmtpd on loopback): each TLS mode against each kind of
// server, certificate verification with and without a login, the login mechanisms and their
// refusals, and a record of the raw wire that shows what crosses it in the clear.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "coders/IdCoder3To4.h"
#include "net/TlsExceptions.h"
#include "smtp/IdSMTP.h"
#include "smtp/SmtpSecurityErrors.h"
#include "support/CaptureServer.h"
#include "support/TestCertificates.h"
#include "SmtpTestSupport.h"

namespace {

using Tls = CaptureOptions::Tls;

// The server's account and the client's login are both built from these constants, so a login
// succeeds unless a case passes another secret.
const std::string kUser = "user@example.com";
const std::string kPassword = "s3cret pass!";
const std::string kToken = "ya29.token-of-the-test";

// Sets up a server that knows one password account and one token. The wire log and AUTH in the
// clear stay at their defaults, and a test that needs them changes the options before it
// constructs the CaptureServer.
CaptureOptions ServerWith(Tls tls, const std::string& certificate = "good") {
  const auto& certificates = TestCertificates::Get();
  CaptureOptions options;
  options.tls = tls;
  // Certificate and key are looked up under the same name because they must form a pair.
  options.certFile = certificates.Certificate(certificate);
  options.keyFile = certificates.Key(certificate);
  options.users = {kUser + ":" + kPassword};
  options.oauth2Token = kToken;
  return options;
}

// Names each case in brackets, so that a message shows which advice the client asked for.
class NamingAdvice : public TSecurityAdvice {
public:
  // The switch has no default, so a compiler that warns about unhandled enumerators will point
  // here when a case is added. The return after it is for values outside the list.
  std::string Advice(SecurityAdviceCase what, int) const override {
    switch (what) {
      case SecurityAdviceCase::CertificateForAnotherHost: return "[another host]";
      case SecurityAdviceCase::CertificateOutOfDate: return "[out of date]";
      case SecurityAdviceCase::CertificateNotTrusted: return "[not trusted]";
      case SecurityAdviceCase::PlainServerUnderImplicitTls: return "[plain server]";
      case SecurityAdviceCase::SilentServer: return "[silent server]";
      case SecurityAdviceCase::LoginInClear: return "[login in clear]";
    }
    return {};
  }
};

// Builds a client that is ready to open but has no user yet: logInAfterGreeting has no effect on
// the cases that skip LogInAs. The host is both the address dialled and the name the certificate
// is checked against.
std::unique_ptr<TIdSMTP> ClientFor(const CaptureServer& server, SmtpTls mode, const std::string& host = "localhost") {
  auto client = std::make_unique<TIdSMTP>();
  client->Host = host;
  client->Port = server.Port();
  // The figure also appears in the text of kNoGreeting, so the two must change together.
  client->ReadTimeout = 1500;  // a server that waits for the other side to begin fails the case soon
  client->Security.tls = mode;
  // The client trusts the test's own authority through this file; the "good" certificate verifies
  // against it.
  client->Security.caFile = TestCertificates::Get().CaFile();
  client->Security.logInAfterGreeting = true;
  client->Security.advice = std::make_shared<NamingAdvice>();
  return client;
}

// Turns on the choice of the best mechanism. A test that wants a particular one must set it after
// this call.
void LogInAs(TIdSMTP& client, const std::string& password = kPassword) {
  client.UserId = kUser;
  client.Password = password;
  client.Security.bestAuthMechanism = true;
}

// What a run came to: "sent", or the failure's message; warnings on the side.
struct Outcome {
  // Failures while opening and while sending end up in the same string, so a case does not need to
  // know at which step the client gives up.
  std::string result;
  std::vector<std::string> warnings;
};

// Runs one whole conversation and turns a failure into text, so that the tables can compare
// successes and failures alike.
Outcome SendOne(TIdSMTP& client) {
  Outcome outcome;
  // Set before opening, since warnings about TLS come up while the connection is made. The handler
  // writes into this call's outcome, so every call installs its own.
  client.OnSecurityWarning = [&](const std::string& text) { outcome.warnings.push_back(text); };
  auto message = smtptest::PlainMessage();
  try {
    client.OpenConnection();
    client.SendMail(*message);
    // Reached only when SendMail has returned, so "sent" means that the server took the mail.
    outcome.result = "sent";
  } catch (const std::exception& failure) {
    outcome.result = failure.what();
  }
  // Closing has its own try block: after a failed run it may fail as well, and that must not
  // replace the first failure's message.
  try {
    client.CloseConnection();
  } catch (const std::exception&) {
  }
  return outcome;
}

// The stored envelope and TLS flag of the server's only mail.
std::string StoredMeta(const CaptureServer& server) {
  const auto mails = server.Mails();
  // With no mail or several, the returned text holds none of the pieces that the tests look for.
  // The check then fails, and its message shows the count.
  if (mails.size() != 1) return "(" + std::to_string(mails.size()) + " mails)";
  // The server's notes about a mail lie beside it under the same name with the extension .json.
  return CaptureServer::ReadFile(std::filesystem::path(mails[0]).replace_extension(".json"));
}

bool Has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// Every TLS mode against every kind of server. "tls"/"clear": the mail arrived that way; anything
// else is a piece of the failure's message.
struct ModeCase {
  const char* name;
  SmtpTls mode;
  Tls server;
  std::string expected;
};

void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.name; }

class TlsModes : public testing::TestWithParam<ModeCase> {};

TEST_P(TlsModes, AgainstEachKindOfServer) {
  const ModeCase& c = GetParam();
  CaptureServer server(ServerWith(c.server));
  auto client = ClientFor(server, c.mode);
  const Outcome outcome = SendOne(*client);
  // A success is checked against the server's own record and not against what the client believes
  // about the connection.
  if (c.expected == "tls" || c.expected == "clear") {
    ASSERT_EQ(outcome.result, "sent");
    // The text is searched and not parsed as JSON, so the blank after the colon is part of the
    // match.
    EXPECT_TRUE(Has(StoredMeta(server), c.expected == "tls" ? "\"tls\": true" : "\"tls\": false")) << StoredMeta(server);
    // This covers auto_plain too: the client is left at its default for loopback servers, under
    // which a missing STARTTLS gives no warning.
    EXPECT_EQ(outcome.warnings, std::vector<std::string>{});
  } else {
    EXPECT_TRUE(Has(outcome.result, c.expected)) << outcome.result;
    // A failed case must also leave nothing behind on the server, whatever the message says.
    EXPECT_TRUE(server.Mails().empty());
  }
}

// Opportunistic TLS that finds none says so, except to a local relay, where nothing leaves the
// machine.
TEST(TlsAuto, SaysSoWhenTheServerOffersNoStartTls) {
  // The mail is sent in both rounds, and only the warning differs. The setting thus decides what
  // is said here, not whether the mail goes out.
  for (const bool trustLoopback : {true, false}) {
    CaptureServer server(ServerWith(Tls::None));
    auto client = ClientFor(server, SmtpTls::Auto);
    client->Security.trustLoopback = trustLoopback;
    const Outcome outcome = SendOne(*client);
    ASSERT_EQ(outcome.result, "sent");
    // The warning names the host as it was configured, not the address it resolved to.
    const std::string label = "localhost:" + std::to_string(server.Port());
    EXPECT_EQ(outcome.warnings, trustLoopback ? std::vector<std::string>{}
                                              : std::vector<std::string>{"warning: " + label +
                                                                         " does not offer STARTTLS; the mails go out unencrypted"});
  }
}

// Only a piece of the message, without the server's name in front, because the port differs from
// run to run. The bracket at the end comes from NamingAdvice.
const std::string kNoGreeting = " sent no greeting within 1500 ms; it may be waiting for a TLS handshake: [silent server]";
const std::string kNotTls = "failed: wrong version number; the server speaks plain SMTP first: [plain server]";

// Against an implicit TLS server a client that starts in the clear waits for a greeting while the
// server waits for a handshake, so the time limit ends the case. Mode None reports a plain read
// time-out, StartTls and Auto add the likely cause. The other way round, a plain server's greeting
// arrives where the handshake is expected and fails it at once.
INSTANTIATE_TEST_SUITE_P(
    Table, TlsModes,
    testing::Values(ModeCase{"none_plain", SmtpTls::None, Tls::None, "clear"},
                    ModeCase{"none_starttls", SmtpTls::None, Tls::StartTls, "clear"},
                    ModeCase{"none_required", SmtpTls::None, Tls::RequireStartTls, "530 Must issue a STARTTLS command first"},
                    ModeCase{"none_implicit", SmtpTls::None, Tls::Implicit, "Read timed out: no reply from 127.0.0.1:"},
                    ModeCase{"starttls_plain", SmtpTls::StartTls, Tls::None, " does not offer STARTTLS"},
                    ModeCase{"starttls_starttls", SmtpTls::StartTls, Tls::StartTls, "tls"},
                    ModeCase{"starttls_required", SmtpTls::StartTls, Tls::RequireStartTls, "tls"},
                    ModeCase{"starttls_implicit", SmtpTls::StartTls, Tls::Implicit, kNoGreeting},
                    ModeCase{"implicit_plain", SmtpTls::Implicit, Tls::None, kNotTls},
                    ModeCase{"implicit_starttls", SmtpTls::Implicit, Tls::StartTls, kNotTls},
                    ModeCase{"implicit_implicit", SmtpTls::Implicit, Tls::Implicit, "tls"},
                    ModeCase{"auto_plain", SmtpTls::Auto, Tls::None, "clear"},
                    ModeCase{"auto_starttls", SmtpTls::Auto, Tls::StartTls, "tls"},
                    ModeCase{"auto_required", SmtpTls::Auto, Tls::RequireStartTls, "tls"},
                    ModeCase{"auto_implicit", SmtpTls::Auto, Tls::Implicit, kNoGreeting}),
    [](const auto& info) { return std::string(info.param.name); });

// Certificate verification: what a certificate that does not verify does in each mode, with and
// without a login. "sent" with a warning when `warning` is set; otherwise `failure` names the reason.
struct CertificateCase {
  // Each case fills either the failure or the warning, or leaves both empty for a mail that goes
  // out without comment.
  const char* name;
  std::string certificate;
  // Also part of the expected messages, which name the host exactly as the client was given it.
  std::string host;
  SmtpTls mode;
  bool login;
  // When this is off, a certificate that would fail is accepted without a warning, even with a
  // login.
  bool verify;
  std::string failure;  // empty: sent
  std::string warning;  // for a sent mail: the reason the warning names; empty: no warning
};

void PrintTo(const CertificateCase& c, std::ostream* out) { *out << c.name; }

class CertificateVerification : public testing::TestWithParam<CertificateCase> {};

TEST_P(CertificateVerification, FollowsTheModeAndTheLogin) {
  const CertificateCase& c = GetParam();
  // The server is matched to the mode, with STARTTLS for Auto as well, so TLS comes about in every
  // case and the certificate alone decides the result.
  CaptureServer server(ServerWith(c.mode == SmtpTls::Implicit ? Tls::Implicit : Tls::StartTls, c.certificate));
  auto client = ClientFor(server, c.mode, c.host);
  client->Security.verifyCertificate = c.verify;
  if (c.login) LogInAs(*client);
  const Outcome outcome = SendOne(*client);
  const std::string label = c.host + ":" + std::to_string(server.Port());
  if (!c.failure.empty()) {
    // The whole message is compared, from the server's name to the advice, so a change of wording
    // anywhere in it shows up here.
    EXPECT_EQ(outcome.result, "TLS handshake with " + label + " failed: certificate for " + c.host +
                                  " is not trusted: " + c.failure);
    EXPECT_TRUE(server.Mails().empty());
    return;
  }
  ASSERT_EQ(outcome.result, "sent");
  // A mail sent despite a doubtful certificate must still have gone over TLS: the client may warn,
  // but it does not fall back to plain text.
  EXPECT_TRUE(Has(StoredMeta(server), "\"tls\": true"));
  if (c.warning.empty()) {
    EXPECT_EQ(outcome.warnings, std::vector<std::string>{});
  } else {
    // The warning gives the bare reason, without the advice that a failure adds. The warning texts
    // in the table are therefore shorter than the failure constants.
    EXPECT_EQ(outcome.warnings, std::vector<std::string>{"warning: the connection to " + label +
                                                         " is encrypted, but the server is not authenticated: "
                                                         "certificate for " + c.host + ": " + c.warning});
  }
}

// Three parts joined by semicolons: the verification error, the client's explanation of it and the
// advice. The other two constants have no middle part.
const std::string kExpired = "certificate has expired; the server's certificate is out of date; [out of date]";
const std::string kOtherHost = "hostname mismatch; [another host]";
const std::string kUnknownCa = "unable to get local issuer certificate; [not trusted]";

INSTANTIATE_TEST_SUITE_P(
    Table, CertificateVerification,
    testing::Values(
        CertificateCase{"good_starttls", "good", "localhost", SmtpTls::StartTls, false, true, "", ""},
        CertificateCase{"good_by_address", "good", "127.0.0.1", SmtpTls::StartTls, true, true, "", ""},
        CertificateCase{"good_implicit_login", "good", "localhost", SmtpTls::Implicit, true, true, "", ""},
        CertificateCase{"good_auto_login", "good", "localhost", SmtpTls::Auto, true, true, "", ""},
        CertificateCase{"expired_starttls", "expired", "localhost", SmtpTls::StartTls, false, true, kExpired, ""},
        CertificateCase{"expired_implicit", "expired", "localhost", SmtpTls::Implicit, false, true, kExpired, ""},
        CertificateCase{"expired_auto", "expired", "localhost", SmtpTls::Auto, false, true, "", "certificate has expired"},
        CertificateCase{"expired_auto_login", "expired", "localhost", SmtpTls::Auto, true, true, kExpired, ""},
        CertificateCase{"expired_no_verify_login", "expired", "localhost", SmtpTls::StartTls, true, false, "", ""},
        CertificateCase{"other_host_starttls", "otherhost", "localhost", SmtpTls::StartTls, false, true, kOtherHost, ""},
        CertificateCase{"other_host_by_address", "otherhost", "127.0.0.1", SmtpTls::StartTls, false, true,
                        "IP address mismatch; [another host]", ""},
        CertificateCase{"other_host_auto", "otherhost", "localhost", SmtpTls::Auto, false, true, "", "hostname mismatch"},
        CertificateCase{"other_host_auto_login", "otherhost", "localhost", SmtpTls::Auto, true, true, kOtherHost, ""},
        CertificateCase{"unknown_ca_starttls", "unknownca", "localhost", SmtpTls::StartTls, false, true, kUnknownCa, ""},
        CertificateCase{"unknown_ca_auto", "unknownca", "localhost", SmtpTls::Auto, false, true, "",
                        "unable to get local issuer certificate"},
        CertificateCase{"unknown_ca_auto_login", "unknownca", "localhost", SmtpTls::Auto, true, true, kUnknownCa, ""},
        CertificateCase{"unknown_ca_no_verify", "unknownca", "localhost", SmtpTls::Implicit, true, false, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The login: the mechanism used, and each way it is refused. `result` is "sent" or the message.
struct LoginCase {
  // The fields from authInClear on are two separate switches: what the server permits, and what
  // the client is willing to do. Both must allow it before a password crosses without TLS.
  const char* name;
  Tls server;
  SmtpTls mode;
  TAuthenticationType mechanism;  // atNone: the best offered
  // A password or a token, depending on the mechanism.
  std::string secret;
  bool authInClear;
  bool trustLoopback;
  // A failure text must contain "{server}", which the test replaces with the host and port once
  // the port is known.
  std::string result;
  std::string usedMechanism;  // for a sent mail
  // Last and with a default, so that only the case that needs a server without XOAUTH2 has to name
  // it.
  bool xoauth2Offered = true;
};

void PrintTo(const LoginCase& c, std::ostream* out) { *out << c.name; }

class Login : public testing::TestWithParam<LoginCase> {};

TEST_P(Login, UsesTheMechanismOrFailsBeforeAnyMail) {
  const LoginCase& c = GetParam();
  CaptureOptions options = ServerWith(c.server);
  options.authInClear = c.authInClear;
  // Needed for the look at the client's bytes further down.
  options.wireLog = true;
  // A server without a token does not offer XOAUTH2. This must happen before the server is
  // constructed from the options.
  if (!c.xoauth2Offered) options.oauth2Token.clear();
  CaptureServer server(options);
  auto client = ClientFor(server, c.mode);
  LogInAs(*client, c.secret);
  // Undoes what LogInAs has just set whenever the case names a mechanism, so the order of these
  // lines matters.
  client->Security.bestAuthMechanism = c.mechanism == atNone;
  client->AuthenticationType = c.mechanism;
  client->Security.trustLoopback = c.trustLoopback;
  const Outcome outcome = SendOne(*client);
  const std::string label = "localhost:" + std::to_string(server.Port());

  if (c.result == "sent") {
    ASSERT_EQ(outcome.result, "sent");
    // Mechanism and user are matched as one piece, so they must stand next to each other in the
    // stored notes, in this order.
    EXPECT_TRUE(Has(StoredMeta(server), "\"auth_mechanism\": \"" + c.usedMechanism + "\", \"auth_login\": \"" + kUser))
        << StoredMeta(server);
  } else {
    std::string expected = c.result;
    // The 8 is the length of "{server}". With port 40025, "{server} does not offer STARTTLS"
    // becomes "localhost:40025 does not offer STARTTLS". If the text lacked the placeholder,
    // replace would throw.
    expected.replace(expected.find("{server}"), 8, label);
    EXPECT_EQ(outcome.result, expected);
    EXPECT_TRUE(server.Mails().empty());
    // This adds to the empty mail list in the cases without TLS, where the line would be readable
    // in the record.
    EXPECT_FALSE(Has(server.WireFromClient(), "Mail from:")) << "the failure came before MAIL";
  }
  // An error text may end up in a log or on a screen, so the secret must not be in it, neither as
  // typed nor in the base64 form that AUTH sends.
  EXPECT_FALSE(Has(outcome.result, c.secret));
  EXPECT_FALSE(Has(outcome.result, EncodeBase64String(c.secret)));
}

// no_starttls_under_auto and loopback_in_clear differ only in trustLoopback: with false the client
// refuses to send the password, with true it logs in with PLAIN. In no_auth_in_clear the client
// would be willing, but the server lists no AUTH, which gives a different message. The wrong
// secrets run under TLS and pass on the server's own reply.
INSTANTIATE_TEST_SUITE_P(
    Table, Login,
    testing::Values(
        LoginCase{"best_is_plain", Tls::StartTls, SmtpTls::StartTls, atNone, kPassword, false, true, "sent", "PLAIN"},
        LoginCase{"login", Tls::StartTls, SmtpTls::Auto, atLogin, kPassword, false, true, "sent", "LOGIN"},
        LoginCase{"plain_implicit", Tls::Implicit, SmtpTls::Implicit, atPlain, kPassword, false, true, "sent", "PLAIN"},
        LoginCase{"xoauth2", Tls::StartTls, SmtpTls::StartTls, atXOAuth2, kToken, false, true, "sent", "XOAUTH2"},
        LoginCase{"wrong_password", Tls::StartTls, SmtpTls::StartTls, atNone, "wrong secret", false, true,
                  "{server}: authentication failed (535 5.7.8 Authentication credentials invalid)", ""},
        LoginCase{"wrong_password_login", Tls::Implicit, SmtpTls::Implicit, atLogin, "wrong secret", false, true,
                  "{server}: authentication failed (535 5.7.8 Authentication credentials invalid)", ""},
        LoginCase{"wrong_token", Tls::StartTls, SmtpTls::StartTls, atXOAuth2, "not the token", false, true,
                  "{server}: authentication failed (535 5.7.8 Username and Password not accepted)", ""},
        LoginCase{"no_starttls_under_starttls", Tls::None, SmtpTls::StartTls, atNone, kPassword, true, true,
                  "{server} does not offer STARTTLS", ""},
        // Auto against a server without STARTTLS: the password would go out in the clear.
        LoginCase{"no_starttls_under_auto", Tls::None, SmtpTls::Auto, atNone, kPassword, true, false,
                  "refusing to send the password unencrypted to {server}; [login in clear]", ""},
        // A loopback relay may take it in the clear; this one offers no AUTH there.
        LoginCase{"loopback_in_clear", Tls::None, SmtpTls::Auto, atNone, kPassword, true, true, "sent", "PLAIN"},
        LoginCase{"no_auth_in_clear", Tls::None, SmtpTls::Auto, atNone, kPassword, false, true,
                  "{server} does not offer a login (no AUTH in its EHLO reply)", ""},
        LoginCase{"xoauth2_not_offered", Tls::None, SmtpTls::Auto, atXOAuth2, kToken, true, true,
                  "{server} does not offer AUTH XOAUTH2 (AUTH LOGIN PLAIN)", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Without advice a failure says what went wrong and no more; its time limit reads as the client's
// wording has it.
TEST(SecurityAdvice, WithoutAdviceAFailureSaysOnlyWhatWentWrong) {
  // An implicit TLS server stays silent towards a client that waits for a greeting, which brings
  // up the message with the time limit in it.
  CaptureServer server(ServerWith(Tls::Implicit));
  auto client = ClientFor(server, SmtpTls::StartTls);
  client->Security.advice = nullptr;
  // Replaces the usual "1500 ms"; the angle brackets show that the number went through this
  // function.
  client->TimeLimitText = [](int ms) { return "<" + std::to_string(ms) + ">"; };
  // Compared whole, so an advice text or a stray ": " at the end would fail it.
  EXPECT_EQ(SendOne(*client).result, "localhost:" + std::to_string(server.Port()) +
                                         " sent no greeting within <1500>; it may be waiting for a TLS handshake");

  CaptureServer untrusted(ServerWith(Tls::StartTls, "unknownca"));
  // The first client is destroyed by this assignment, and the new one comes with the advice set
  // again, so it has to be removed once more.
  client = ClientFor(untrusted, SmtpTls::StartTls);
  client->Security.advice = nullptr;
  // The end of the message is what matters: with advice it would go on with "; [not trusted]".
  EXPECT_TRUE(SendOne(*client).result.ends_with(" is not trusted: unable to get local issuer certificate"));
}

// The raw wire as the recording relay saw it: after STARTTLS nothing of the mail or the login is
// readable; without TLS the same record shows them all (so the record is worth reading).
TEST(WireRecord, AfterStartTlsNothingOfTheMailOrTheLoginCrossesInTheClear) {
  auto message = smtptest::PlainMessage();
  // AUTH PLAIN sends an empty identity, the user and the password, separated by NULs. The first
  // NUL is built as a string of length one, because a literal "\0" would convert to an empty
  // string.
  const std::string plainCredentials = EncodeBase64String(std::string(1, '\0') + kUser + '\0' + kPassword);
  // The same list is used in both rounds, so each entry has to be spelled exactly as the client
  // writes it. An entry that was misspelled would fail the round in the clear and could not pass
  // unnoticed under TLS.
  const std::vector<std::string> secrets = {"Subject: Hi", "rcpt@example.com", "sender@example.com", "Hello\r\n",
                                            plainCredentials, "AUTH", "Mail from"};
  for (const bool tls : {true, false}) {
    SCOPED_TRACE(tls ? "STARTTLS" : "in the clear");
    // Both rounds use the same kind of server, and only the client's mode differs. authInClear is
    // what lets the round without TLS log in at all.
    CaptureOptions options = ServerWith(Tls::StartTls);
    options.wireLog = true;
    options.authInClear = true;
    CaptureServer server(options);
    auto client = ClientFor(server, tls ? SmtpTls::StartTls : SmtpTls::None);
    LogInAs(*client);
    // Called directly and not through SendOne, so an exception fails the test instead of turning
    // into text.
    client->OpenConnection();
    client->SendMail(*message);
    client->CloseConnection();

    const auto mails = server.Mails();
    ASSERT_EQ(mails.size(), 1u);
    // The stored mail equals the message in both rounds, so TLS changes the transport and not the
    // content.
    EXPECT_EQ(CaptureServer::ReadFile(mails[0]), smtptest::PlainMessageText(*message));
    const std::string wire = server.WireFromClient();
    EXPECT_FALSE(Has(wire, kPassword)) << "the password leaves only base64-encoded, inside TLS";
    if (!tls) {
      for (const auto& secret : secrets) EXPECT_TRUE(Has(wire, secret)) << secret;
      continue;
    }
    // Everything the client may say before the handshake. The second EHLO and the login must come
    // after it, inside TLS.
    const std::string clear = smtptest::Ehlo() + "STARTTLS\r\n";
    ASSERT_EQ(wire.substr(0, clear.size()), clear);
    const std::string encrypted = wire.substr(clear.size());
    ASSERT_FALSE(encrypted.empty());
    EXPECT_EQ(encrypted[0], '\x16') << "a TLS handshake record follows at once";
    // Only the part after STARTTLS is searched, since the part before it has just been compared in
    // full.
    for (const auto& secret : secrets) EXPECT_FALSE(Has(encrypted, secret)) << secret;
    // The other direction is checked as well: the server's acceptance of the mail must not be
    // readable either.
    EXPECT_FALSE(Has(server.WireFromServer(), "250 Message accepted"));
  }
}

}  // namespace
