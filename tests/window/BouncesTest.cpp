// "Check bounces": a mailbox of reports to mail recorded in a real SQLite store, read through the
// dialog on its own thread into the store the delivery settings name.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <filesystem>
#include <set>
#include <sstream>

#include "RunFixture.h"
#include "app/suppression/BounceTag.h"
#include "app/suppression/SuppressionStore.h"
#include "app/suppression/UnsubscribeToken.h"
#include "app/window/BouncesDialog.h"
#include "app/window/SuppressionsDialog.h"
#include "app/window/SuppressionsModel.h"
#include "support/DovecotInstance.h"
#include "support/EnvironmentGuard.h"
#include "support/MaildirFolder.h"
#include "support/TestCertificates.h"
#include "support/TestTools.h"

namespace fs = std::filesystem;

// Cells in the failure messages as text.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace {

constexpr const char* kReader = "reader@example.com";
constexpr const char* kSentMessageId = "<m1.sent@example.net>";

// The window's store is the default one, under a data folder of the test's own, holding one mail
// sent to kReader (line 1 of a campaign); the reports are the mailbox floor's fixtures for it.
class BouncesTest : public RunTest {
protected:
  void SetUp() override {
    RunTest::SetUp();
    data_.emplace("XDG_DATA_HOME", (Folder() / "data").c_str());
    MakeMaildir(Maildir());
  }
  void TearDown() override {
    data_.reset();
    RunTest::TearDown();
  }

  static std::string StorePath() { return TSuppressionStore::DefaultPath(); }
  void MakeStore() {
    TSuppressionStore store(StorePath());
    const std::int64_t campaign = store.StartCampaign("test");
    const TBounceTagger tagger(store.TagKey());
    tag_ = tagger.Tag({campaign, 1});
    token_ = UnsubscribeToken(tagger, kReader);
    store.RecordSent({{tag_, kSentMessageId, campaign, 1, kReader}});
  }
  // The report fixture `name` with the sent mail's tag, Message-ID and token filled in.
  std::string Fixture(const std::string& name) const {
    std::string text = CaptureServer::ReadFile(Source("tests/app/mailbox/fixtures/" + name));
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"{TAG}", tag_}, {"{MSGID}", kSentMessageId},
                                   {"{TOKEN}", token_}})
      for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
  }
  fs::path Maildir() const { return Folder() / "Maildir"; }
  void Deliver(const std::string& name, const std::string& message) const {
    std::ofstream(Maildir() / name, std::ios::binary) << message;
  }
  std::vector<std::string> Names(const std::string& sub) const {
    std::vector<std::string> names;
    std::error_code missing;
    for (const auto& entry : fs::directory_iterator(Maildir() / sub, missing)) names.push_back(entry.path().filename());
    std::ranges::sort(names);
    return names;
  }

  TBouncesDialog& Open() {
    Form().BouncesAction->trigger();
    TBouncesDialog& dialog = *Form().BouncesDialog();
    EXPECT_TRUE(dialog.isVisible());
    return dialog;
  }
  static void Choose(TBouncesDialog& dialog, TMailboxKind kind, const QString& location) {
    dialog.Source->setCurrentIndex(dialog.Source->findData(static_cast<int>(kind)));
    dialog.Location->setText(location);
  }
  void ChooseMaildir(TBouncesDialog& dialog) const {
    Choose(dialog, TMailboxKind::Maildir, QString::fromStdString(Maildir().string()));
  }
  // Clicks "Check" and waits for the check to end; false when it did not start.
  static bool RunCheck(TBouncesDialog& dialog) {
    dialog.CheckButton->click();
    if (!dialog.Checking()) return false;
    EXPECT_FALSE(dialog.CheckButton->isEnabled());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.Checking(); }, 30000));
    return true;
  }
  // The table's rows: message, class, address, campaign/line.
  static std::vector<std::vector<QString>> Rows(const TBouncesDialog& dialog) {
    std::vector<std::vector<QString>> rows;
    for (int row = 0; row < dialog.Table->rowCount(); ++row) {
      rows.emplace_back();
      for (int column = 0; column < 4; ++column) rows.back().push_back(dialog.Table->item(row, column)->text());
    }
    return rows;
  }

  std::string tag_, token_;

private:
  std::optional<EnvironmentGuard> data_;
};

// A dry run shows each decision and changes nothing; the check then suppresses the hard-bounced
// address with the report's evidence, puts the report aside and leaves other mail alone (an
// automatic reply, a friend's message);
// "Suppressions..." shows the store it read into.
TEST_F(BouncesTest, ReadsAMaildirIntoTheStoreOneRowADecision) {
  MakeStore();
  Deliver("new/1.hard", Fixture("dsn-hard.eml"));
  Deliver("new/2.away", Fixture("vacation-header.eml"));
  const std::string friendly = "From: friend@example.org\nSubject: lunch?\nMessage-ID: <f1@example.org>\n\nTomorrow?\n";
  Deliver("cur/3.friend:2,S", friendly);
  TBouncesDialog& dialog = Open();
  ChooseMaildir(dialog);
  dialog.DryRun->setChecked(true);
  const std::vector<std::vector<QString>> expected = {{"new/1.hard", "hard", kReader, "1/1"},
                                                      {"new/2.away", "auto-reply", "", ""},
                                                      {"cur/3.friend:2,S", "not-ours", "", ""}};

  ASSERT_TRUE(RunCheck(dialog));
  EXPECT_EQ(Rows(dialog), expected);
  EXPECT_TRUE(dialog.Table->item(0, 4)->text().contains("5.1.1")) << dialog.Table->item(0, 4)->text().toStdString();
  EXPECT_EQ(dialog.Table->item(0, 5)->text(), "5.1.1");
  EXPECT_EQ(dialog.Summary->text(),
            "Done: read: 3, attributed: 1, hard: 1, soft: 0, complaints: 0, unsubscribes: 0, auto-replies ignored: 1, "
            "other reports ignored: 0, not ours: 1, dry run: nothing was changed or put aside");
  {
    TSuppressionStore store(StorePath());
    EXPECT_FALSE(store.Find(kReader));
    EXPECT_TRUE(store.Events(kReader).empty());
  }
  EXPECT_EQ(Names("new"), (std::vector<std::string>{"1.hard", "2.away"}));

  dialog.DryRun->setChecked(false);
  ASSERT_TRUE(RunCheck(dialog));
  EXPECT_EQ(Rows(dialog), expected);
  EXPECT_TRUE(dialog.Summary->text().endsWith("not ours: 1, read before: 0, suppressed: 1"))
      << dialog.Summary->text().toStdString();
  EXPECT_TRUE(Platform().warnings.empty());
  EXPECT_TRUE(dialog.CheckButton->isEnabled());
  {
    TSuppressionStore store(StorePath());
    ASSERT_TRUE(store.Find(kReader));
    EXPECT_EQ(store.Find(kReader)->reason, TSuppressionReason::HardBounce);
    EXPECT_EQ(store.Events(kReader).front().evidence.messageId, "<dsn-hard.eml.report@mx.example.com>");
  }
  EXPECT_EQ(Names("new"), std::vector<std::string>{"2.away"});
  EXPECT_EQ(Names(".Corvane.Processed/new"), std::vector<std::string>{"1.hard"});
  EXPECT_EQ(Names("cur"), std::vector<std::string>{"3.friend:2,S"});
  EXPECT_EQ(CaptureServer::ReadFile(Maildir() / "cur/3.friend:2,S"), friendly);

  dialog.SuppressionsButton->click();
  TSuppressionsDialog& suppressions = *Form().Suppressions();
  ASSERT_TRUE(suppressions.isVisible());
  ASSERT_EQ(suppressions.Model->rowCount(), 1);
  EXPECT_EQ(suppressions.Model->Entry(0).entry, kReader);
}

// What the check needs is asked for before anything starts; a mailbox that cannot be read or a
// server that cannot be reached is told in the warning box, and the dialog reads the next one.
TEST_F(BouncesTest, AFailureIsToldAndTheDialogStaysUsable) {
  const QString closedImap = QString("imap://127.0.0.1:%1/INBOX").arg(testtools::ClosedPort());
  const QString nowhere = QString::fromStdString((Folder() / "nowhere").string());
  struct Case {
    TMailboxKind kind;
    QString location;
    QString user;
    QString password;
    bool dryRun;
    bool starts;
    QString warning;  // how it begins
  };
  const Case cases[] = {
      {TMailboxKind::Maildir, "", "", "", false, false, "Choose the Maildir folder."},
      {TMailboxKind::Imap, "pop3s://127.0.0.1", "alice", "pw", false, false, "Give the IMAP mailbox's URL"},
      {TMailboxKind::Pop3, "pop3://127.0.0.1", "", "pw", false, false, "Give the user to log in to the POP3 server as."},
      {TMailboxKind::Imap, closedImap, "alice", "", false, false, "Type the password of alice."},
      {TMailboxKind::Maildir, nowhere, "", "", true, false, "There is no suppression store at "},
      {TMailboxKind::Maildir, nowhere, "", "", false, true, "The folder " + nowhere + " is no Maildir"},
      {TMailboxKind::Imap, closedImap, "alice", "pw", false, true, "IMAP server 127.0.0.1:" + closedImap.section(':', 2).section('/', 0, 0)},
  };
  TBouncesDialog& dialog = Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.warning.toStdString());
    Platform().warnings.clear();
    Choose(dialog, c.kind, c.location);
    dialog.User->setText(c.user);
    dialog.Password->setText(c.password);
    dialog.DryRun->setChecked(c.dryRun);
    EXPECT_EQ(RunCheck(dialog), c.starts);
    ASSERT_EQ(Platform().warnings.size(), 1u);
    EXPECT_TRUE(Platform().warnings[0].startsWith(c.warning)) << Platform().warnings[0].toStdString();
    if (c.starts) {
      EXPECT_TRUE(dialog.Summary->text().startsWith("Ended early: read: 0,")) << dialog.Summary->text().toStdString();
    }
    EXPECT_TRUE(dialog.CheckButton->isEnabled());
  }

  MakeStore();
  Deliver("new/1.hard", Fixture("dsn-hard.eml"));
  Platform().warnings.clear();
  ChooseMaildir(dialog);
  dialog.DryRun->setChecked(false);
  ASSERT_TRUE(RunCheck(dialog));
  EXPECT_TRUE(Platform().warnings.empty());
  EXPECT_EQ(Rows(dialog), (std::vector<std::vector<QString>>{{"new/1.hard", "hard", kReader, "1/1"}}));
}

// "Remember" keeps the mailbox's password in the keyring under a key of its own beside the SMTP
// login's, never in the settings file, which keeps the rest for the next start; unticked, the
// keyring entry goes and the SMTP login's stays.
TEST_F(BouncesTest, ThePasswordIsRememberedInTheKeyringAndTheRestInTheSettings) {
  constexpr const char* kPassword = "mailbox-pa55-only-in-the-keyring";
  Platform().keyring->entries["alice@127.0.0.1"] = "smtp-password";
  const QString url = QString("imap://127.0.0.1:%1/INBOX").arg(testtools::ClosedPort());
  TBouncesDialog& dialog = Open();
  Choose(dialog, TMailboxKind::Imap, url);
  dialog.User->setText("alice");
  dialog.Password->setText(kPassword);
  dialog.Remember->setChecked(true);
  dialog.CaFile->setText("/etc/corvane/ca.pem");
  dialog.SoftLimit->setValue(2);
  dialog.SoftDays->setValue(10);
  ASSERT_TRUE(RunCheck(dialog));
  EXPECT_TRUE(dialog.Password->text().isEmpty());
  const std::string key = "alice@" + url.toStdString();
  EXPECT_EQ(Platform().keyring->entries,
            (std::map<std::string, std::string>{{"alice@127.0.0.1", "smtp-password"}, {key, kPassword}}));
  dialog.close();
  const QString settingsFile = OpenWindowSettings()->fileName();
  const std::string saved = CaptureServer::ReadFile(settingsFile.toStdString());
  EXPECT_EQ(saved.find(kPassword), std::string::npos) << saved;
  EXPECT_NE(saved.find("alice"), std::string::npos) << saved;

  auto platform = std::make_unique<ScriptedPlatform>();
  platform->keyring = Platform().keyring;
  ScriptedPlatform& again = *platform;
  TForm1 restarted(std::move(platform));
  EXPECT_EQ(restarted.Bounces, Form().Bounces);
  EXPECT_EQ(restarted.Bounces.location, url);
  EXPECT_EQ(restarted.Bounces.rule.softLimit, 2);
  EXPECT_TRUE(restarted.Bounces.rememberPassword);
  restarted.BouncesAction->trigger();
  TBouncesDialog& reopened = *restarted.BouncesDialog();
  EXPECT_EQ(reopened.Location->text(), url);
  EXPECT_EQ(reopened.Password->placeholderText(), "(kept; type to change)");
  ASSERT_TRUE(RunCheck(reopened));  // the password from the keyring: nothing asked for
  ASSERT_EQ(again.warnings.size(), 1u);
  EXPECT_TRUE(again.warnings[0].startsWith("IMAP server 127.0.0.1:")) << again.warnings[0].toStdString();

  reopened.Remember->setChecked(false);
  reopened.close();
  EXPECT_EQ(Platform().keyring->entries, (std::map<std::string, std::string>{{"alice@127.0.0.1", "smtp-password"}}));
}

// Closed at once after "Check", the check ends before the next message and keeps what it did; the
// next one reads the rest. During a send run "Check" is off.
TEST_F(BouncesTest, AStopEndsTheCheckBetweenMessagesAndARunTurnsCheckOff) {
  MakeStore();
  for (int i = 0; i < 40; ++i) Deliver("new/" + std::to_string(100 + i) + ".note", "Subject: note\n\nhello\n");
  TBouncesDialog& dialog = Open();
  ChooseMaildir(dialog);
  dialog.CheckButton->click();
  ASSERT_TRUE(dialog.Checking());
  dialog.StopButton->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.Checking(); }, 30000));
  EXPECT_TRUE(dialog.Summary->text().startsWith("Stopped: read: ")) << dialog.Summary->text().toStdString();
  EXPECT_LT(dialog.Table->rowCount(), 40);
  EXPECT_TRUE(Platform().warnings.empty());
  ASSERT_TRUE(RunCheck(dialog));
  EXPECT_EQ(dialog.Table->rowCount(), 40);  // not ours: left where they are, and read again
  EXPECT_EQ(Names("new").size(), 40u);

  const auto server = HoldingServer(1);
  PointAt(*server, Addresses(2));
  bool offDuringRun = false;
  const TickRecorder ticks([&] {
    if (!Holding(*server)) return;
    offDuringRun = !dialog.CheckButton->isEnabled();
    Release(*server);
  });
  Form().Button3->click();
  EXPECT_TRUE(offDuringRun);
  EXPECT_TRUE(dialog.CheckButton->isEnabled());
}

// Each menu, and the dialog, reaches each of its controls by an Alt key of its own.
TEST_F(BouncesTest, TheMenusAndTheDialogKeepTheirAltKeysApart) {
  const auto keyOf = [](const QString& text) -> QChar {
    const qsizetype at = text.indexOf('&');
    return at >= 0 && at + 1 < text.size() ? text[at + 1].toLower() : QChar();
  };
  const auto expectApart = [&](const QStringList& texts, const std::string& where) {
    std::set<QChar> keys;
    for (const QString& text : texts)
      if (const QChar key = keyOf(text); !key.isNull()) {
        EXPECT_TRUE(keys.insert(key).second) << where << ": " << text.toStdString();
      }
  };
  QStringList titles;
  for (QAction* menu : Form().MenuBar1->actions()) {
    titles << menu->text();
    QStringList items;
    for (QAction* item : menu->menu()->actions()) items << item->text();
    expectApart(items, menu->text().toStdString());
  }
  expectApart(titles, "the menu bar");
  QStringList controls;
  for (const QLabel* label : Open().findChildren<QLabel*>()) controls << label->text();
  for (const QAbstractButton* button : Form().BouncesDialog()->findChildren<QAbstractButton*>()) controls << button->text();
  expectApart(controls, "Check bounces");
}

// The mailbox as a private Dovecot keeps it, read over IMAPS with the test CA: the report goes to
// Corvane/Processed, the rest stays in the inbox.
TEST_F(BouncesTest, ReadsAnImapMailbox) {
  if (!DovecotInstance::Available()) GTEST_SKIP() << "Dovecot is not installed (dovecot-imapd)";
  DovecotInstance dovecot;
  if (!dovecot.Ready()) GTEST_SKIP() << "Dovecot cannot run here: " << dovecot.StartLog();
  MakeStore();
  dovecot.Plant("r1", "", Fixture("dsn-hard.eml"));
  dovecot.Plant("f1", "S", "From: friend@example.org\nSubject: lunch?\n\nTomorrow?\n");
  TBouncesDialog& dialog = Open();
  Choose(dialog, TMailboxKind::Imap, QString("imaps://localhost:%1/INBOX").arg(dovecot.ImapsPort()));
  dialog.User->setText(QString::fromStdString(dovecot.User()));
  dialog.Password->setText(QString::fromStdString(dovecot.Password()));
  dialog.CaFile->setText(QString::fromStdString(TestCertificates::Get().CaFile()));
  ASSERT_TRUE(RunCheck(dialog));
  EXPECT_TRUE(Platform().warnings.empty()) << Platform().warnings.front().toStdString();
  ASSERT_EQ(dialog.Table->rowCount(), 2);
  std::set<QString> classes = {dialog.Table->item(0, 1)->text(), dialog.Table->item(1, 1)->text()};
  EXPECT_EQ(classes, (std::set<QString>{"hard", "not-ours"}));
  EXPECT_EQ(TSuppressionStore(StorePath()).Find(kReader)->reason, TSuppressionReason::HardBounce);
  EXPECT_EQ(dovecot.Messages(), (std::map<std::string, std::string>{{"f1", "S"}}));
  EXPECT_EQ(dovecot.Messages(".Corvane.Processed").size(), 1u);
}

}  // namespace
