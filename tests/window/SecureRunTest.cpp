#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>

#include "RunFixture.h"
#include "app/window/ConnectionSettingsDialog.h"
#include "smtp/IdSMTP.h"
#include "support/TestCertificates.h"

namespace {

// The connection dialog's settings reach the run: STARTTLS verified against the CA file, the login
// with the password typed; after the run the client holds no password.
TEST_F(RunTest, ARunGoesOutOverStartTlsWithTheLoginOfTheConnectionSettings) {
  CaptureOptions options;
  options.tls = CaptureOptions::Tls::RequireStartTls;
  options.certFile = TestCertificates::Get().Certificate("good");
  options.keyFile = TestCertificates::Get().Key("good");
  options.users = {"alice:open-sesame"};
  CaptureServer server(options);
  TForm1& form = Form();
  PointAt(server, "one@example.com\ntwo@example.com");
  form.Edit3->setText(QString::number(server.Port()));
  form.ConnectionAction->trigger();
  TConnectionSettingsDialog& dialog = *form.ConnectionDialog();
  dialog.Security->setCurrentIndex(dialog.Security->findData(static_cast<int>(SmtpTls::StartTls)));
  dialog.User->setText("alice");
  dialog.Password->setText("open-sesame");
  dialog.CaFile->setText(QString::fromStdString(TestCertificates::Get().CaFile()));
  dialog.ReplyTimeout->setValue(20);
  dialog.accept();
  EXPECT_EQ(form.Edit3->text(), QString::number(server.Port()));  // a port was typed before: it stays

  form.Button3->click();
  EXPECT_TRUE(Platform().messages.empty() && Platform().errors.empty())
      << (Platform().errors.empty() ? "" : Platform().errors[0].toStdString());
  ASSERT_EQ(server.Mails().size(), 2u);
  const std::string meta = CaptureServer::ReadFile(server.Outbox() / "0001.json");
  EXPECT_NE(meta.find("\"tls\": true"), std::string::npos) << meta;
  EXPECT_NE(meta.find("\"auth_login\": \"alice\""), std::string::npos) << meta;
  EXPECT_TRUE(form.IdSMTP1->Password.empty());
  EXPECT_EQ(form.IdSMTP1->ReadTimeout, 20000);
  EXPECT_EQ(form.IdSMTP1->WriteTimeout, 20000);  // a server that stops reading is given up as soon

  // Without the CA file the server's certificate does not verify, and a login needs it to.
  dialog.Show(form.Connection, true, form.Edit2->text(), form.Edit3->text());
  dialog.CaFile->clear();
  dialog.accept();
  form.Button3->click();
  EXPECT_EQ(Platform().errors.size(), 1u);
  EXPECT_EQ(server.Mails().size(), 2u);
}

// The login method chosen is the one the server sees; automatic leaves the choice to the client.
TEST_F(RunTest, TheLoginMethodChosenIsTheOneUsed) {
  for (auto [mechanism, seen] :
       {std::pair{atPlain, "PLAIN"}, std::pair{atLogin, "LOGIN"}, std::pair{atXOAuth2, "XOAUTH2"}}) {
    CaptureOptions options;
    options.users = {"alice:open-sesame"};
    options.oauth2Token = "open-sesame";  // XOAUTH2 gets the same secret as its bearer token
    options.authInClear = true;  // a loopback server: no TLS needed to log in
    CaptureServer server(options);
    TForm1& form = Form();
    PointAt(server, "one@example.com");
    form.ConnectionAction->trigger();
    TConnectionSettingsDialog& dialog = *form.ConnectionDialog();
    dialog.Security->setCurrentIndex(dialog.Security->findData(static_cast<int>(SmtpTls::None)));
    dialog.Mechanism->setCurrentIndex(dialog.Mechanism->findData(static_cast<int>(mechanism)));
    dialog.User->setText("alice");
    dialog.Password->setText("open-sesame");
    dialog.accept();

    form.Button3->click();
    EXPECT_TRUE(Platform().errors.empty()) << (Platform().errors.empty() ? "" : Platform().errors[0].toStdString());
    ASSERT_EQ(server.Mails().size(), 1u) << seen;
    const std::string meta = CaptureServer::ReadFile(server.Outbox() / "0001.json");
    EXPECT_NE(meta.find(std::string("\"auth_mechanism\": \"") + seen + "\""), std::string::npos) << meta;
    EXPECT_EQ(form.IdSMTP1->AuthenticationType, mechanism);
  }
}

}  // namespace
