// The command's TLS, login and time-limit options, run in-process against aiosmtpd with TLS: what
// arrives, what standard error says, the refusals of a command line that cannot be taken, and that
// the password shows up nowhere.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/app/SendFixture.h"
#include "app/cli/HeadlessCommand.h"
#include "app/input/PasswordSource.h"
#include "support/EnvironmentGuard.h"
#include "support/TestCertificates.h"

using namespace sendtest;

namespace {

// Runs the send command inside the test process and compares its exit code and both output streams
// with exact text, then reads from a capture server what arrived. Command passes string streams to
// RunHeadlessCommand and hands back what they hold. A test that talks to a server starts it before
// it builds arguments, because Args adds the port only while server_ is set and Label reads the
// port with no check. The list from SetUp has two lines, hence the "of 2" in each summary. Mails
// pile up on one server for a whole test, so later counts include earlier runs.
const std::string kUser = "user@example.com";
// Holds a blank and a punctuation mark on purpose for the logins below: a password cut at the
// blank would not match the server's user entry.
const std::string kPassword = "s3cret pass!";

struct CommandRun {
  int exitCode = -1;
  std::string out, err;
};

class SecureCommand : public SendFixture {
protected:
  void SetUp() override {
    SendFixture::SetUp();
    TestCertificates::Get();  // made before any run points TMPDIR at the checked folder
    // The size comes back in the login test, where the parsed mail must report a part of length
    // 3000.
    WriteFile(folder_ / "cup.jpg", ImageBytes(3000, 5));
    page_ = WritePage("page.html", {"<html>", R"(<img src="cup.jpg" alt="">)", "<p>Hi there</p>", "</html>"});
    WriteFile(folder_ / "list.txt", "a@x.test\r\nb@x.test\r\n");
  }

  // Starts the server in whichever TLS mode is passed, not just STARTTLS. The "good" certificate
  // verifies against CaFile(), while "unknownca" leads to the missing-issuer warning.
  CaptureServer& StartTlsServer(CaptureOptions::Tls tls, const std::string& certificate = "good") {
    CaptureOptions options;
    options.tls = tls;
    options.certFile = TestCertificates::Get().Certificate(certificate);
    options.keyFile = TestCertificates::Get().Key(certificate);
    options.users = {kUser + ":" + kPassword};
    return StartServer(options);
  }

  // Puts the list, page and host in front and the test's own options last. The host is the name
  // localhost, which is also the name the certificate messages quote.
  std::vector<std::string> Args(std::vector<std::string> more) const {
    std::vector<std::string> args = {"send", "--list", (folder_ / "list.txt").string(), "--page", page_.string(),
                                     "--host", "localhost"};
    // Without a server there is no --port at all, which the tests of refused command lines rely
    // on.
    if (server_) args.insert(args.end(), {"--port", std::to_string(server_->Port())});
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }

  // Runs in this process, so an environment variable must be set by a guard that is still in scope
  // when this is called.
  static CommandRun Command(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    CommandRun run;
    run.exitCode = RunHeadlessCommand(args, out, err, false);
    run.out = out.str();
    run.err = err.str();
    return run;
  }

  // Dereferences server_, so a server must have been started. The result, such as
  // "localhost:2525", is how the messages name the connection.
  std::string Label() const { return "localhost:" + std::to_string(server_->Port()); }

  fs::path page_;
};

TEST_F(SecureCommand, SendsThroughStartTlsWithALogin) {
  const EnvironmentGuard password(PasswordVariable, kPassword.c_str());
  StartTlsServer(CaptureOptions::Tls::StartTls);
  const CommandRun run = Command(Args({"--tls", "starttls", "--ca-file", TestCertificates::Get().CaFile(), "--user", kUser,
                               "--subject", "Spring news"}));

  EXPECT_EQ(run.exitCode, ExitAllSent) << run.err;
  // Compared whole, so a certificate warning would fail the test: with --ca-file the server counts
  // as authenticated.
  EXPECT_EQ(run.err, "sent 1 of 2\nsent 2 of 2\n");
  EXPECT_EQ(run.out, "Sent 2 of 2 mails through " + Label() + ".\n");
  const auto mails = server_->Mails();
  ASSERT_EQ(mails.size(), 2u);
  for (const auto& mail : mails) {
    // One search string covers three neighbouring fields, so their order in the server's record
    // matters. PLAIN is what the command picks when --auth is left out.
    EXPECT_NE(Envelope(mail).find(R"("tls": true, "auth_mechanism": "PLAIN", "auth_login": "user@example.com")"),
              std::string::npos)
        << Envelope(mail);
    const std::string parsed = ParsedMail(mail);
    EXPECT_NE(parsed.find(R"("subject": "Spring news")"), std::string::npos) << parsed;
    EXPECT_NE(parsed.find(R"("length": 3000)"), std::string::npos) << parsed;
    EXPECT_NE(parsed.find(R"("defects": [])"), std::string::npos) << parsed;
  }
  EXPECT_TRUE(TmpDirIsEmpty());
}

TEST_F(SecureCommand, ImplicitTlsWithAPasswordFileAndLogin) {
  // The variable holds a wrong password, so a successful login shows that --password-file wins
  // over it.
  const EnvironmentGuard password(PasswordVariable, "not this one");
  StartTlsServer(CaptureOptions::Tls::Implicit);
  // The line end must be dropped on reading; the server knows the password without it and would
  // refuse the login otherwise.
  WriteFile(folder_ / "password.txt", kPassword + "\r\n");
  const CommandRun run = Command(Args({"--tls", "implicit", "--ca-file", TestCertificates::Get().CaFile(), "--user", kUser,
                               "--auth", "login", "--password-file", (folder_ / "password.txt").string()}));

  EXPECT_EQ(run.exitCode, ExitAllSent) << run.err;
  ASSERT_EQ(server_->Mails().size(), 2u);
  EXPECT_NE(Envelope(server_->Mails()[0]).find(R"("auth_mechanism": "LOGIN")"), std::string::npos);
}

// Under the default (auto) a certificate nobody vouches for is taken, with a warning naming why;
// --tls-no-verify says at every run that nothing is checked.
TEST_F(SecureCommand, WarningsOnStandardError) {
  // Both runs below share this server and give no --user, so they also show that mail goes out
  // without a login.
  StartTlsServer(CaptureOptions::Tls::StartTls, "unknownca");
  const CommandRun opportunistic = Command(Args({}));
  EXPECT_EQ(opportunistic.exitCode, ExitAllSent) << opportunistic.err;
  // The warning stands once for the run, ahead of the progress lines, not once per mail.
  EXPECT_EQ(opportunistic.err, "warning: the connection to " + Label() +
                                   " is encrypted, but the server is not authenticated: certificate for localhost: "
                                   "unable to get local issuer certificate\nsent 1 of 2\nsent 2 of 2\n");

  const CommandRun unchecked = Command(Args({"--tls", "starttls", "--tls-no-verify"}));
  EXPECT_EQ(unchecked.exitCode, ExitAllSent) << unchecked.err;
  EXPECT_EQ(unchecked.err, "warning: TLS certificate verification is off (--tls-no-verify): the server's identity "
                           "is not checked\nsent 1 of 2\nsent 2 of 2\n");
  // Two runs of two mails each; neither warning holds back a mail.
  EXPECT_EQ(server_->Mails().size(), 4u);
}

// Each failure names host and port, fails the run before any mail, and never shows the password.
TEST_F(SecureCommand, FailuresAPersonUnderstands) {
  // Shares the piece "s3cret" with the right password, so the one search in the loop would notice
  // either of them in the messages.
  const EnvironmentGuard password(PasswordVariable, "wrong s3cret");
  StartTlsServer(CaptureOptions::Tls::Implicit);
  const std::string ca = TestCertificates::Get().CaFile();
  // In order: a wrong password, a certificate with no CA to vouch for it, and no --tls at all
  // against a server that expects TLS from the first byte. In the last case both sides wait for
  // the other to speak, until 0.5 s, shown as 500 ms, has passed.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--tls", "implicit", "--ca-file", ca, "--user", kUser},
       Label() + ": authentication failed (535 5.7.8 Authentication credentials invalid)\n"},
      {{"--tls", "implicit"},
       "TLS handshake with " + Label() + " failed: certificate for localhost is not trusted: unable to get local "
       "issuer certificate; use --ca-file or --tls-no-verify\n"},
      {{"--timeout", "0.5"}, Label() + " sent no greeting within 500 ms; it may be waiting for a TLS handshake: try "
                             "--tls implicit\n"},
  };
  for (const auto& c : cases) {
    const CommandRun run = Command(Args(c.args));
    EXPECT_EQ(run.exitCode, ExitRunFailed);
    EXPECT_EQ(run.err, c.err);
    // The summary is printed even when the run fails before the first mail.
    EXPECT_EQ(run.out, "Sent 0 of 2 mails through " + Label() + ".\n");
    EXPECT_EQ(run.err.find("s3cret"), std::string::npos);
  }
  EXPECT_TRUE(server_->Mails().empty());
}

// A campaign run secures and logs in as the plain run does; a refused login ends it at once, since
// no wait makes a wrong password right.
TEST_F(SecureCommand, ACampaignRunGoesThroughTlsAndTheLogin) {
  StartTlsServer(CaptureOptions::Tls::StartTls);
  const std::vector<std::string> campaign = {"--tls", "starttls", "--ca-file", TestCertificates::Get().CaFile(),
                                             "--user", kUser, "--keep-going", "--journal",
                                             (folder_ / "journal.csv").string()};
  {
    // The inner block ends this guard before the next one sets the wrong password for the same
    // variable.
    const EnvironmentGuard password(PasswordVariable, kPassword.c_str());
    const CommandRun run = Command(Args(campaign));
    EXPECT_EQ(run.exitCode, ExitAllSent) << run.err;
    const auto mails = server_->Mails();
    ASSERT_EQ(mails.size(), 2u);
    for (const auto& mail : mails)
      EXPECT_NE(Envelope(mail).find(R"("tls": true, "auth_mechanism": "PLAIN")"), std::string::npos) << Envelope(mail);
  }
  const EnvironmentGuard password(PasswordVariable, "wrong s3cret");
  // Lets the second run begin with no journal, as the first one did, so both start from the same
  // state.
  fs::remove(folder_ / "journal.csv");
  const CommandRun refused = Command(Args(campaign));
  EXPECT_EQ(refused.exitCode, ExitRunFailed);
  // Searched for rather than compared whole, so a campaign run may write other lines around it.
  EXPECT_NE(refused.err.find(Label() + ": authentication failed (535 5.7.8 Authentication credentials invalid)\n"),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(refused.err.find("s3cret"), std::string::npos);
  // Still the two mails of the first run; the refused one added none.
  EXPECT_EQ(server_->Mails().size(), 2u);
}

TEST_F(SecureCommand, ImplicitTlsGoesToPort465UnlessAPortIsGiven) {
  // Built by hand to use a numeric host and no port. No capture server is started, so the test
  // counts on the connection to 465 failing, and the connect limit keeps that wait to about 5
  // seconds.
  const std::vector<std::string> args = {"send",  "--list", (folder_ / "list.txt").string(), "--page", page_.string(),
                                         "--host", "127.0.0.1", "--tls", "implicit", "--connect-timeout", "5"};
  const CommandRun run = Command(args);
  EXPECT_EQ(run.exitCode, ExitRunFailed);
  // The summary shows the port that was chosen, so a failed run is enough to check the default.
  EXPECT_EQ(run.out, "Sent 0 of 2 mails through 127.0.0.1:465.\n");
}

TEST_F(SecureCommand, ACommandLineThatCannotBeTakenExitsWithTwo) {
  const EnvironmentGuard password(PasswordVariable, nullptr);
  const struct {
    std::vector<std::string> more;
    // Only the beginning is compared, since more text may follow the first message.
    std::string err;  // what standard error begins with
  } cases[] = {
      {{"--tls", "ssl"}, "corvane send: --tls takes none, starttls, implicit or auto, not 'ssl'\n"},
      {{"--user", "bob", "--auth", "cram-md5"}, "corvane send: --auth takes plain, login or xoauth2, not 'cram-md5'\n"},
      {{"--auth", "plain"}, "corvane send: --auth needs --user\n"},
      {{"--password-file", "pw.txt"}, "corvane send: --password-file needs --user\n"},
      {{"--user", "bob", "--auth", "xoauth2"}, "corvane send: --auth xoauth2 needs --oauth2-token-file\n"},
      {{"--user", "bob", "--auth", "plain", "--oauth2-token-file", "t"},
       "corvane send: --oauth2-token-file goes with --auth xoauth2\n"},
      {{"--timeout", "0"}, "corvane send: --timeout takes seconds above 0 and up to 86400, not '0'\n"},
      {{"--connect-timeout", "soon"}, "corvane send: --connect-timeout takes seconds above 0 and up to 86400, not 'soon'\n"},
      {{"--password", kPassword}, "corvane send: unknown argument '--password'\n"},
      {{"--tls-no-verify=yes"}, "corvane send: --tls-no-verify takes no value\n"},
      {{"--ca-file", "/nonexistent/ca.pem"}, "cannot read the CA file /nonexistent/ca.pem: No such file or directory\n"},
      {{"--user", "bob", "--oauth2-token-file", "/nonexistent/token"},
       "cannot read the token file /nonexistent/token: No such file or directory\n"},
  };
  // No server runs here: these command lines have to be turned down without one. Standard output
  // stays empty, unlike in a failed run, which still prints "Sent 0 of 2".
  for (const auto& c : cases) {
    const CommandRun run = Command(Args(c.more));
    EXPECT_EQ(run.exitCode, ExitBadInput) << c.err;
    EXPECT_TRUE(run.err.starts_with(c.err)) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

TEST_F(SecureCommand, HelpDocumentsTheOptions) {
  // Calls Command directly, because Args would put the send options in front of --help.
  const CommandRun run = Command({"--help"});
  for (const char* piece : {"--tls MODE", "starttls", "implicit", "auto (default)", "--ca-file FILE", "--tls-no-verify",
                            "--user NAME", "--auth MECHANISM", "--password-file FILE", "CORVANE_PASSWORD",
                            "--oauth2-token-file FILE", "--connect-timeout SECONDS", "--timeout SECONDS"})
    EXPECT_NE(run.out.find(piece), std::string::npos) << piece;
}

}  // namespace
