/*
 * Drives the main window and its two settings dialogs through their widgets, with a scripted
 * platform in place of message boxes and a real keyring, and checks what each OK or cancel leaves
 * behind. A choice goes from a dialog's fields into the form's `Connection` or `Delivery` on
 * `accept()`, and from there to the settings file, while the password goes to the window's memory
 * and, if asked, to the keyring. Tests of a restart build a second window that shares the settings
 * store and the keyring with the first. Host and port must be on the form before the dialog is
 * opened, since it copies them from there.
 */
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTest>

#include "WindowFixture.h"
#include "support/CaptureServer.h"
#include "app/window/ConnectionSettingsDialog.h"
#include "app/window/DeliverySettingsDialog.h"

namespace {

// Distinctive enough that finding it among the bytes of the settings file can mean just one thing:
// the password was written there.
constexpr const char* kPassword = "pa55-Word-only-in-the-keyring";

class SettingsTest : public WindowTest {
protected:
  // Opens the connection dialog from the menu, lets `fill` set it and presses OK.
  template <typename Fill>
  void SetConnection(Fill fill) {
    // The trigger has to come back with the dialog still open, as the following steps work on it.
    // A failed assert leaves this helper alone, not the test that called it, so later expectations
    // still run.
    Form().ConnectionAction->trigger();
    TConnectionSettingsDialog& dialog = *Form().ConnectionDialog();
    ASSERT_TRUE(dialog.isVisible());
    fill(dialog);
    dialog.accept();
  }
  static void PickSecurity(TConnectionSettingsDialog& dialog, SmtpTls tls) {
    // Looked up by the stored enum value, so reordering the entries does no harm. A value that is
    // not in the list gives -1, which leaves the box without a selection.
    dialog.Security->setCurrentIndex(dialog.Security->findData(static_cast<int>(tls)));
  }
  static void LogIn(TConnectionSettingsDialog& dialog, bool remember) {
    dialog.User->setText("alice");
    dialog.Password->setText(kPassword);
    dialog.Remember->setChecked(remember);
  }
  // A window started again on the same settings and keyring.
  std::unique_ptr<TForm1> Restart() {
    // The second window gets a platform of its own, so its messages and errors do not show up in
    // `Platform()`. The keyring is handed over because it is the one place from which a remembered
    // password can come back.
    Form().close();
    auto platform = std::make_unique<ScriptedPlatform>();
    platform->keyring = Platform().keyring;
    return std::make_unique<TForm1>(std::move(platform));
  }
  // Reads the raw file, not single keys, so a password stored under an unexpected key is found
  // too.
  static std::string SettingsFileBytes() { return CaptureServer::ReadFile(OpenWindowSettings()->fileName().toStdString()); }
};

// Sets values that differ from a first start's, so a field that is not saved or not loaded shows
// up as a mismatch after the restart.
TEST_F(SettingsTest, WhatTheOperatorSetSurvivesARestart) {
  TForm1& form = Form();
  form.Edit1->setText("news");
  form.Edit2->setText("mail.example.net");
  form.Edit4->setText("shop@example.net");
  SetConnection([](TConnectionSettingsDialog& dialog) {
    PickSecurity(dialog, SmtpTls::StartTls);
    LogIn(dialog, true);
    dialog.Mechanism->setCurrentIndex(dialog.Mechanism->findData(static_cast<int>(atPlain)));
    dialog.CaFile->setText("/etc/corvane/ca.pem");
    dialog.ConnectTimeout->setValue(30);
    dialog.ReplyTimeout->setValue(90);
  });
  form.DeliveryAction->trigger();
  TDeliverySettingsDialog& delivery = *form.DeliveryDialog();
  delivery.KeepGoing->setChecked(true);
  delivery.Retries->setValue(5);
  delivery.Rate->setText("300/min");
  delivery.MaxPerConnection->setValue(100);
  delivery.Connections->setValue(4);
  delivery.Journal->setText("/var/tmp/news.csv");
  delivery.SkipSuppressed->setChecked(true);
  delivery.SkipDuplicates->setChecked(true);
  // The spaces around the address are deliberate: it has to come back without them.
  delivery.BounceAddress->setText(" bounces@example.net ");
  delivery.accept();

  const std::unique_ptr<TForm1> again = Restart();
  EXPECT_EQ(again->Edit1->text(), "news");
  EXPECT_EQ(again->Edit2->text(), "mail.example.net");
  // Nobody typed this port; choosing STARTTLS brought it, and it is saved like a typed one.
  EXPECT_EQ(again->Edit3->text(), "587");
  EXPECT_EQ(again->Edit4->text(), "shop@example.net");
  EXPECT_EQ(again->Connection, (TConnectionSettings{SmtpTls::StartTls, "alice", atPlain, true, "/etc/corvane/ca.pem", 30, 90}));
  EXPECT_EQ(again->ConnectionNote->text(), QString::fromUtf8("STARTTLS \u00b7 login as alice (PLAIN)"));
  EXPECT_EQ(again->Delivery, (TDeliverySettings{true, 5, "300/min", 100, 4, "/var/tmp/news.csv", false, true, true,
                                                "bounces@example.net"}));
  EXPECT_TRUE(again->PasswordKept());  // from the keyring
  // The entry is filed under user and host, here "alice" and "mail.example.net" joined by "@".
  // Comparing the whole map also rules out a second entry.
  EXPECT_EQ(Platform().keyring->entries, (std::map<std::string, std::string>{{"alice@mail.example.net", kPassword}}));
  const std::string file = SettingsFileBytes();
  EXPECT_NE(file.find("alice"), std::string::npos);
  EXPECT_EQ(file.find(kPassword), std::string::npos) << file;

  // Shown again, the dialog keeps the password without showing it.
  again->ConnectionAction->trigger();
  EXPECT_TRUE(again->ConnectionDialog()->Password->text().isEmpty());
  EXPECT_EQ(again->ConnectionDialog()->Password->echoMode(), QLineEdit::Password);
}

// The user name is saved and the password is not, so the second window knows who logs in but has
// to be given the password again.
TEST_F(SettingsTest, APasswordNotRememberedStaysInMemoryOnly) {
  SetConnection([](TConnectionSettingsDialog& dialog) { LogIn(dialog, false); });
  EXPECT_TRUE(Form().PasswordKept());
  EXPECT_TRUE(Platform().keyring->entries.empty());
  const std::unique_ptr<TForm1> again = Restart();
  EXPECT_FALSE(again->PasswordKept());
  EXPECT_EQ(again->Connection.user, "alice");
  EXPECT_EQ(SettingsFileBytes().find(kPassword), std::string::npos);
}

TEST_F(SettingsTest, UntickingRememberTakesThePasswordOutOfTheKeyring) {
  SetConnection([](TConnectionSettingsDialog& dialog) { LogIn(dialog, true); });
  ASSERT_EQ(Platform().keyring->entries.size(), 1u);
  // The password field is not filled this time. OK with it left empty must keep the password
  // already held, or the last expectation fails.
  SetConnection([](TConnectionSettingsDialog& dialog) { dialog.Remember->setChecked(false); });
  EXPECT_TRUE(Platform().keyring->entries.empty());
  EXPECT_TRUE(Form().PasswordKept());  // still for this session
}

TEST_F(SettingsTest, WithoutAKeyringThePasswordIsNotRememberedAndTheOperatorIsTold) {
  // Has to be set before OK is pressed, since that is when the password is stored.
  Platform().keyring->answers = false;
  SetConnection([](TConnectionSettingsDialog& dialog) { LogIn(dialog, true); });
  EXPECT_EQ(Platform().messages, (std::vector<QString>{QString::fromUtf8(SNoKeyring)}));
  // The box was ticked, but the setting falls back to false, so it does not claim a password that
  // was never stored.
  EXPECT_FALSE(Form().Connection.rememberPassword);
  EXPECT_TRUE(Form().PasswordKept());
  EXPECT_EQ(SettingsFileBytes().find(kPassword), std::string::npos);
}

TEST_F(SettingsTest, ASecurityChoiceBringsItsPortUnlessOneWasTyped) {
  struct Case {
    const char* typed;  // nullptr: the port as it starts
    SmtpTls tls;
    const char* port;
  };
  for (const Case& c : {Case{nullptr, SmtpTls::StartTls, "587"}, Case{nullptr, SmtpTls::Implicit, "465"},
                        Case{nullptr, SmtpTls::Auto, "25"}, Case{"2525", SmtpTls::StartTls, "2525"},
                        Case{"2525", SmtpTls::Implicit, "2525"}}) {
    // Without this a case would start with the port and security saved by the one before it, and
    // "untyped" would no longer hold.
    OpenWindowSettings()->clear();  // each a first start
    TForm1 form(std::make_unique<ScriptedPlatform>());
    if (c.typed) {
      // Selecting first makes the keys replace the port shown instead of adding to it.
      form.Edit3->selectAll();
      QTest::keyClicks(form.Edit3, c.typed);
    }
    form.ConnectionAction->trigger();
    PickSecurity(*form.ConnectionDialog(), c.tls);
    form.ConnectionDialog()->accept();
    EXPECT_EQ(form.Edit3->text(), c.port) << (c.typed ? c.typed : "untyped") << " " << static_cast<int>(c.tls);
  }
  // Picked one after the other, each brings its own.
  TForm1& form = Form();
  // A port brought by a choice does not count as typed: 465 gives way to 587, and that to 25, all
  // in the same window.
  for (auto [tls, port] : {std::pair{SmtpTls::Implicit, "465"}, std::pair{SmtpTls::StartTls, "587"},
                           std::pair{SmtpTls::None, "25"}}) {
    SetConnection([tls](TConnectionSettingsDialog& dialog) { PickSecurity(dialog, tls); });
    EXPECT_EQ(form.Edit3->text(), port);
  }
}

// The dialog's host and port are the form's: shown when it opens, written back on OK, left alone
// on cancel.
TEST_F(SettingsTest, TheDialogsHostAndPortAreTheFormsBoxes) {
  TForm1& form = Form();
  form.Edit2->setText("mail.example.net");
  form.Edit3->setText("2525");
  auto typeServer = [](TConnectionSettingsDialog& dialog, const char* host, const char* port) {
    for (auto [field, text] : {std::pair{dialog.Host, host}, std::pair{dialog.Port, port}}) {
      field->selectAll();
      QTest::keyClicks(field, text);
    }
  };
  form.ConnectionAction->trigger();
  TConnectionSettingsDialog& dialog = *form.ConnectionDialog();
  EXPECT_EQ(dialog.Host->text(), "mail.example.net");
  EXPECT_EQ(dialog.Port->text(), "2525");
  typeServer(dialog, "relay.example.org", "26");
  // Cancelling must drop the typed host and port from the dialog as well as keep them from the
  // form, which the next opening checks.
  dialog.reject();
  EXPECT_EQ(form.Edit2->text(), "mail.example.net");
  EXPECT_EQ(form.Edit3->text(), "2525");

  SetConnection([&](TConnectionSettingsDialog& shown) {
    EXPECT_EQ(shown.Host->text(), "mail.example.net");  // not what was typed and cancelled
    EXPECT_EQ(shown.Port->text(), "2525");
    typeServer(shown, "relay.example.org", "26");
  });
  EXPECT_EQ(form.Edit2->text(), "relay.example.org");
  EXPECT_EQ(form.Edit3->text(), "26");
  EXPECT_EQ(Restart()->Edit2->text(), "relay.example.org");
}

// The form says which TLS and which login its runs use, from the moment the settings change.
TEST_F(SettingsTest, TheFormShowsTheTlsAndTheLoginInEffect) {
  EXPECT_EQ(Form().ConnectionNote->text(), "STARTTLS when offered");  // the first start's Auto
  struct Case {
    SmtpTls tls;
    const char* user;
    TAuthenticationType mechanism;
    const char* note;
  };
  // The cases share one window, so each sets all three fields and the empty user clears the
  // "alice" before it. The note joins its two parts with a dot when both exist: no TLS leaves the
  // login alone, no user drops the method even if one is chosen, and `atNone` leaves out the
  // brackets.
  for (const Case& c : {Case{SmtpTls::None, "", atNone, ""}, Case{SmtpTls::None, "alice", atNone, "login as alice"},
                        Case{SmtpTls::Implicit, "", atPlain, "SSL/TLS"},
                        Case{SmtpTls::Implicit, "bob", atLogin, "SSL/TLS \u00b7 login as bob (LOGIN)"},
                        Case{SmtpTls::Auto, "alice", atNone, "STARTTLS when offered \u00b7 login as alice"}}) {
    SetConnection([&c](TConnectionSettingsDialog& dialog) {
      PickSecurity(dialog, c.tls);
      dialog.User->setText(c.user);
      dialog.Mechanism->setCurrentIndex(dialog.Mechanism->findData(static_cast<int>(c.mechanism)));
    });
    EXPECT_EQ(Form().ConnectionNote->text(), QString::fromUtf8(c.note)) << c.note;
  }
}

TEST_F(SettingsTest, ARateThatCannotBeReadIsRefusedAndTheSettingsStay) {
  Form().DeliveryAction->trigger();
  Form().DeliveryDialog()->Rate->setText("fast");
  // A valid change next to the bad rate: it must not be taken either, so the settings are still
  // the defaults after OK.
  Form().DeliveryDialog()->KeepGoing->setChecked(true);
  Form().DeliveryDialog()->accept();
  ASSERT_EQ(Platform().errors.size(), 1u);
  EXPECT_TRUE(Platform().errors[0].startsWith("rate: ")) << Platform().errors[0].toStdString();
  EXPECT_EQ(Form().Delivery, TDeliverySettings{});
}

// A first start secures the connection as the command does; the time limits read as the seconds
// they stand for, the client's own too, which stay the client's.
TEST_F(SettingsTest, AFirstStartShowsAutoSecurityAndTheLimitsInSeconds) {
  SetConnection([](TConnectionSettingsDialog& dialog) {
    EXPECT_EQ(dialog.Security->currentData().toInt(), static_cast<int>(SmtpTls::Auto));
    EXPECT_EQ(dialog.ConnectTimeout->text(), "120 s");
    EXPECT_EQ(dialog.ReplyTimeout->text(), "600 s");
  });
  // OK on an untouched dialog stores no limits: the connect limit is shown as 120 s but kept as 0.
  // Changing the reply limit to 45 afterwards stores that one and leaves the other at 0.
  EXPECT_EQ(Form().Connection, TConnectionSettings{});
  SetConnection([](TConnectionSettingsDialog& dialog) { dialog.ReplyTimeout->setValue(45); });
  EXPECT_EQ(Form().Connection.replyTimeoutSeconds, 45);
  EXPECT_EQ(Form().Connection.connectTimeoutSeconds, 0);
}

// Retries mean something only to a run that keeps going, resuming only with a journal to resume.
TEST_F(SettingsTest, RetriesAndResumeAreOffUntilTheyMeanSomething) {
  Form().DeliveryAction->trigger();
  TDeliverySettingsDialog& delivery = *Form().DeliveryDialog();
  EXPECT_FALSE(delivery.Retries->isEnabled());
  EXPECT_FALSE(delivery.Resume->isEnabled());
  delivery.KeepGoing->setChecked(true);
  delivery.Journal->setText("/var/tmp/news.csv");
  EXPECT_TRUE(delivery.Retries->isEnabled());
  EXPECT_TRUE(delivery.Resume->isEnabled());
  // Spaces alone count as no journal.
  delivery.Journal->setText("  ");
  EXPECT_FALSE(delivery.Resume->isEnabled());
  delivery.accept();

  // Changed behind the dialog's back, and the opposite of what it last showed: keep going was
  // ticked and the journal blank. Opening it again must load these values and work out both fields
  // anew, so retries go off and resume comes on.
  Form().Delivery.journal = "/var/tmp/news.csv";
  Form().Delivery.keepGoing = false;
  Form().DeliveryAction->trigger();  // shown again on other settings
  EXPECT_FALSE(delivery.Retries->isEnabled());
  EXPECT_TRUE(delivery.Resume->isEnabled());
}

// The dialogs are worked from the keyboard: every field in the order it is shown.
TEST_F(SettingsTest, TheDialogsTabThroughTheirFieldsInOrder) {
  // Walks the focus chain, a ring through all the window's widgets, until it is back at the start
  // or has `count` fields. Disabled widgets stay in the chain, so retries and resume are found
  // although they are off at first.
  auto order = [](QWidget* first, std::size_t count) {
    std::vector<QWidget*> widgets;
    QWidget* widget = first;
    do {
      // A spin box holds a line edit of its own that also sits in the chain; counting it would
      // list the field twice.
      const bool insideSpinBox = qobject_cast<QAbstractSpinBox*>(widget->parentWidget()) != nullptr;
      if ((widget->focusPolicy() & Qt::TabFocus) && !insideSpinBox) widgets.push_back(widget);
      widget = widget->nextInFocusChain();
    } while (widget != first && widgets.size() < count);
    return widgets;
  };
  TConnectionSettingsDialog& connection = *Form().ConnectionDialog();
  EXPECT_EQ(order(connection.Host, 11),
            (std::vector<QWidget*>{connection.Host, connection.Port, connection.Security, connection.Mechanism,
                                   connection.User, connection.Password, connection.Remember, connection.CaFile,
                                   connection.ChooseCaFile, connection.ConnectTimeout, connection.ReplyTimeout}));
  TDeliverySettingsDialog& delivery = *Form().DeliveryDialog();
  EXPECT_EQ(order(delivery.KeepGoing, 8),
            (std::vector<QWidget*>{delivery.KeepGoing, delivery.Retries, delivery.Rate, delivery.MaxPerConnection,
                                   delivery.Connections, delivery.Journal, delivery.ChooseJournal, delivery.Resume}));
}

}  // namespace
