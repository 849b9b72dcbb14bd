// What the window says when a run cannot go: its own settings where the command would name its
// options, time limits in the seconds typed, and failures of what the window added as warnings.
#include <QAction>
#include <QLineEdit>
#include <QPushButton>

#include "RunFixture.h"
#include "app/window/PreviewDialog.h"
#include "support/TestCertificates.h"

namespace {

struct SecurityCase {
  const char* name;
  SmtpTls security;
  CaptureOptions::Tls server;
  std::string expected;  // the error box's text, "{relay}" standing for host:port
  bool whole = true;     // else only how the text ends (OpenSSL words the middle)
};

std::string WithRelay(std::string text, const std::string& relay) {
  for (std::size_t at = text.find("{relay}"); at != std::string::npos; at = text.find("{relay}", at))
    text.replace(at, 7, relay);
  return text;
}

TEST_F(RunTest, SecurityFailuresNameTheWindowsSettingsAndSeconds) {
  using Tls = CaptureOptions::Tls;
  const std::vector<SecurityCase> cases = {
      {"implicit TLS to a plain server", SmtpTls::Implicit, Tls::None,
       "TLS handshake with {relay} failed: wrong version number; the server speaks plain SMTP first: "
       "choose STARTTLS in Settings > Connection: Security"},
      {"STARTTLS to an implicit TLS server", SmtpTls::StartTls, Tls::Implicit,
       "{relay} sent no greeting within 1 s; it may be waiting for a TLS handshake: "
       "choose SSL/TLS in Settings > Connection: Security"},
      {"a certificate without its CA file", SmtpTls::StartTls, Tls::StartTls,
       "; choose the certificate of the authority that signed it in Settings > Connection: CA file", false},
  };
  for (const SecurityCase& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureOptions options;
    options.tls = c.server;
    options.certFile = TestCertificates::Get().Certificate("good");
    options.keyFile = TestCertificates::Get().Key("good");
    CaptureServer server(options);
    PointAt(server, "one@example.com");
    Form().Connection.tls = c.security;
    Form().Connection.replyTimeoutSeconds = 1;
    Platform().errors.clear();
    Form().Button3->click();
    ASSERT_EQ(Platform().errors.size(), 1u);
    const std::string text = Platform().errors[0].toStdString();
    const std::string expected = WithRelay(c.expected, "127.0.0.1:" + std::to_string(server.Port()));
    if (c.whole) EXPECT_EQ(text, expected);
    else EXPECT_TRUE(text.ends_with(expected) && text.find("127.0.0.1:" + std::to_string(server.Port())) != std::string::npos) << text;
    EXPECT_TRUE(server.Mails().empty());
  }
}

// A test mail that fails comes as a warning, as any failure of what the window added; a 530 asks
// for the login the window can set, in the test's warning and in the plain run's own box alike.
TEST_F(RunTest, AFailedTestMailWarnsAndA530AsksForALogin) {
  const std::string loginAdvice = "\n\nThe server asks for a login: set a user and a password in Settings > Connection.";
  CaptureOptions options;
  options.users = {"alice:open-sesame"};
  options.authInClear = true;
  options.authRequired = true;
  CaptureServer server(options);
  TForm1& form = Form();
  PointAt(server, "one@example.com");
  form.PreviewAction->trigger();
  form.Preview()->TestAddress->setText("tester@example.com");
  form.Preview()->SendTest->click();
  ASSERT_EQ(Platform().warnings.size(), 1u);
  EXPECT_EQ(Platform().warnings[0].toStdString(), "Failed: 530 5.7.0 Authentication required" + loginAdvice);
  EXPECT_TRUE(Platform().messages.empty() && Platform().errors.empty());

  form.Button3->click();
  ASSERT_EQ(Platform().messages.size(), 1u);
  EXPECT_EQ(Platform().messages[0].toStdString(), "Failed: 530 5.7.0 Authentication required" + loginAdvice);

  CaptureServer refusing({"tester@example.com"});
  PointAt(refusing, "one@example.com");
  form.Preview()->SendTest->click();
  ASSERT_EQ(Platform().warnings.size(), 2u);
  EXPECT_TRUE(Platform().warnings[1].startsWith("Failed: 550 ")) << Platform().warnings[1].toStdString();
  EXPECT_FALSE(Platform().warnings[1].contains("login"));
  EXPECT_TRUE(server.Mails().empty() && refusing.Mails().empty());
}

}  // namespace
