#include "WindowShots.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QItemSelectionModel>
#include <QListWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "Grabbing.h"
#include "ScreenshotPlatform.h"
#include "app/suppression/BounceTag.h"
#include "app/suppression/UnsubscribeToken.h"
#include "app/window/BouncesDialog.h"
#include "app/window/ConnectionSettingsDialog.h"
#include "app/window/DeliverySettingsDialog.h"
#include "app/window/PreviewDialog.h"
#include "app/window/ResultsDialog.h"
#include "app/window/SuppressionsDialog.h"
#include "app/window/SuppressionsModel.h"
#include "app/suppression/SuppressionStore.h"
#include "app/window/corvane_u.h"
#include "support/CaptureServer.h"
#include "support/LoopbackListener.h"
#include "support/MaildirFolder.h"

namespace {

// fault_smtp.py's hold: the mail's reply waits for the release file, the server says when it waits.
bool Holding(const CaptureServer& server) { return std::filesystem::exists(server.Outbox() / "holding"); }
void Release(const CaptureServer& server) { std::ofstream(server.Outbox() / "release").flush(); }

// A run's worth of outcomes, so that the table shows each kind, one reply too long for its cell.
void FillSampleResults(TRunResults& results) {
  results.Clear();
  results.Add({1, "amy@example.com", "delivered", "250 2.0.0 Ok: queued as 4Xk2"});
  results.Add({2, "bob@example.org", "refused",
               "550 5.1.1 <bob@example.org>: Recipient address rejected: this mailbox was closed after "
               "repeated bounces; ask the postmaster of example.org"});
  results.Add({3, "chen@example.com.tw", "delivered", "250 2.0.0 Ok: queued as 4Xk3"});
  results.Add({4, "dora@example.net", "deferred", "451 4.7.1 Greylisted, try again later"});
  results.Add({5, "eve@example.com lin@example.com", "delivered", "250 2.0.0 Ok: queued as 4Xk5"});
}

// A delivery report as an MTA writes it, to the signed bounce address of the mail it is about.
std::string DeliveryReport(const std::string& tag, const std::string& recipient, const std::string& action,
                           const std::string& status, const std::string& diagnostic, int serial) {
  const std::string bounceAddress = "bounces+" + tag + "@example.net";
  return "Return-Path: <>\nFrom: MAILER-DAEMON@mx.example.com\nTo: " + bounceAddress +
         "\nSubject: Undelivered Mail Returned to Sender\nMessage-ID: <report-" + std::to_string(serial) +
         "@mx.example.com>\nMIME-Version: 1.0\nContent-Type: multipart/report; report-type=delivery-status; "
         "boundary=B\n\n--B\nContent-Type: text/plain\n\nNot delivered.\n\n--B\nContent-Type: "
         "message/delivery-status\n\nReporting-MTA: dns; mx.example.com\n\nFinal-Recipient: rfc822; " +
         recipient + "\nAction: " + action + "\nStatus: " + status + "\nDiagnostic-Code: smtp; " + diagnostic +
         "\n\n--B--\n";
}

// The tooltip Qt shows for the cell under the pointer, found among the top-level windows.
QWidget* ShownTooltip() {
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window->inherits("QTipLabel") && window->isVisible()) return window;
  return nullptr;
}

}  // namespace

bool TWindowShots::TakeAll() {
  // The runs below show their own boxes; the content check's box has a picture of its own.
  form_.CheckAction->setChecked(false);
  bool ok = true;
  for (bool (TWindowShots::*shot)() : {&TWindowShots::Main, &TWindowShots::Connection, &TWindowShots::Delivery,
                                       &TWindowShots::PreviewAndLoginWarning, &TWindowShots::LostCharacters,
                                       &TWindowShots::ConnectionRefused, &TWindowShots::RunAndClosing,
                                       &TWindowShots::RetryWait, &TWindowShots::ResultsWithTooltip,
                                       &TWindowShots::AttachmentsAndCheck, &TWindowShots::Suppressions,
                                       &TWindowShots::Bounces})
    ok = (this->*shot)() && ok;
  return ok;
}

void TWindowShots::PointAt(int port, int addresses) {
  form_.Edit2->setText("127.0.0.1");
  form_.Edit3->setText(QString::number(port));
  QString lines;
  for (int i = 1; i <= addresses; ++i) lines += QString("user%1@example.com\n").arg(i);
  form_.Memo1->setPlainText(lines);
  form_.Memo1Exit();         // the total as the operator sees it after typing the list
  form_.CheckBox1->setChecked(true);  // the sample page's picture goes inline, as a sender would send it
}

void TWindowShots::CloseResults() {
  if (form_.ResultsView()->isVisible()) form_.ResultsView()->close();
}

bool TWindowShots::Main() { return Save(form_, Path("main.png")); }

bool TWindowShots::Connection() {
  form_.ConnectionClick();
  const bool ok = Save(*form_.ConnectionDialog(), Path("connection.png"));
  form_.ConnectionDialog()->reject();
  return ok;
}

// With a campaign's settings, so that every field holds something.
bool TWindowShots::Delivery() {
  const TDeliverySettings kept = form_.Delivery;
  form_.Delivery.keepGoing = true;
  form_.Delivery.rate = "20/s";
  form_.Delivery.connections = 2;
  form_.Delivery.journal = "/home/sender/spring-sale.csv";
  form_.DeliveryClick();
  const bool ok = Save(*form_.DeliveryDialog(), Path("delivery.png"));
  form_.DeliveryDialog()->reject();
  form_.Delivery = kept;
  return ok;
}

// The preview, then its test mail to a server that wants a login first.
bool TWindowShots::PreviewAndLoginWarning() {
  CaptureOptions options;
  options.users = {"alice:open-sesame"};
  options.authInClear = true;
  options.authRequired = true;
  CaptureServer server(options);
  PointAt(server.Port(), 1);
  form_.PreviewClick();
  TPreviewDialog& preview = *form_.Preview();
  preview.TestAddress->setText("tester@example.com");
  bool ok = Save(preview, Path("preview.png"));
  platform_.SaveNextBox("login-warning.png");
  preview.SendTest->click();
  preview.close();
  return ok;
}

// A subject and a page line holding a character the code page they go out in cannot write.
bool TWindowShots::LostCharacters() {
  const QString subject = form_.Edit1->text();
  const QString page = form_.Memo2->toPlainText();
  form_.Edit1->setText("冬季特賣 😀");
  form_.Memo2->setPlainText(QString(page).replace("<h1>冬季新品上市</h1>", "<h1>冬季新品上市 😀</h1>"));
  platform_.SaveNextBox("lost-characters.png");
  form_.Button3->click();
  form_.Edit1->setText(subject);
  form_.Memo2->setPlainText(page);
  return !form_.Running();
}

// A port nobody listens on any more.
bool TWindowShots::ConnectionRefused() {
  const int port = LoopbackListener(1).Port();
  PointAt(port, 3);
  platform_.SaveNextBox("connection-refused.png");
  form_.Button3->click();
  CloseResults();
  return true;
}

// The run held open by the server at one mail: the window mid-run, then closed by the operator, who
// keeps sending.
bool TWindowShots::RunAndClosing() {
  CaptureServer server("fault_smtp.py", {"--delay-ms", "20", "--hold-at", "40", "--lifetime", "60"});
  PointAt(server.Port(), 100);
  bool ok = false;
  QTimer::singleShot(0, &form_, [&] {
    const bool held = WaitFor([&] { return Holding(server); }, 30000);
    ok = held && Save(form_, Path("run.png"));
    platform_.SaveNextBox("close-during-run.png");
    form_.close();
    Release(server);
  });
  form_.Button3->click();
  return ok && form_.isVisible();
}

// A campaign that keeps going past greylisted lines, waiting for their retry, with its results
// opened meanwhile; then stopped.
bool TWindowShots::RetryWait() {
  CaptureServer server("fault_smtp.py", {"--greylist", "--lifetime", "60"});
  PointAt(server.Port(), 4);
  const TDeliverySettings kept = form_.Delivery;
  form_.Delivery.keepGoing = true;
  bool ok = false;
  QTimer::singleShot(0, &form_, [&] {
    ok = WaitFor([&] { return form_.ProgressLabel->text().startsWith("Waiting"); }, 30000) &&
         Save(form_, Path("retry-wait.png"));
    form_.ResultsAction->trigger();
    ok = Save(*form_.ResultsView(), Path("results-during-run.png")) && ok;
    CloseResults();
    form_.StopButton->click();
  });
  form_.Button3->click();
  form_.Delivery = kept;
  CloseResults();
  return ok;
}

// The pointer resting on a reply too long for its cell: the table's own tooltip shows it whole.
bool TWindowShots::ResultsWithTooltip() {
  FillSampleResults(form_.Results);
  form_.ResultsClick();
  TResultsDialog& results = *form_.ResultsView();
  if (!WaitFor([&] { return results.isVisible(); })) return false;
  Settle(200);
  QWidget* viewport = results.Table->viewport();
  const QRect cell = results.Table->visualItemRect(results.Table->item(1, 3));
  const QPoint at = cell.topLeft() + QPoint(40, cell.height() / 2);
  QHelpEvent hover(QEvent::ToolTip, at, viewport->mapToGlobal(at));
  QApplication::sendEvent(viewport, &hover);
  QWidget* tip = nullptr;
  const bool shown = WaitFor([&] { return (tip = ShownTooltip()) != nullptr; });
  const bool ok = shown && SaveTogether({&results, tip}, Path("results.png"));
  results.close();
  return ok;
}

// Two files in the attachment list, then "send mail" with the content check on: its box lists
// what the sample page lacks, and is cancelled.
bool TWindowShots::AttachmentsAndCheck() {
  const QTemporaryDir files;
  for (const char* name : {"price-list-2027.pdf", "programme.pdf"}) {
    std::ofstream(files.filePath(name).toStdString()) << "%PDF-1.4\n%%EOF\n";
    form_.Attach(files.filePath(name));
  }
  PointAt(LoopbackListener(1).Port(), 3);
  bool ok = Save(form_, Path("attachments.png"));
  form_.CheckAction->setChecked(true);
  platform_.SaveNextBox("content-check.png");
  form_.Button3->click();
  form_.CheckAction->setChecked(false);
  form_.AttachmentList->clear();
  return ok && !form_.Running();
}

// A store of its own (never the user's), with entries of each reason; the one selected shows why.
bool TWindowShots::Suppressions() {
  const QTemporaryDir data;
  const QByteArray kept = qgetenv("XDG_DATA_HOME");
  qputenv("XDG_DATA_HOME", data.path().toUtf8());
  {
    TSuppressionStore store(TSuppressionStore::DefaultPath());
    std::vector<std::string> imported;
    for (int i = 1; i <= 40; ++i) imported.push_back("reader" + std::to_string(100 + i) + "@example.com");
    store.Add(imported, TSuppressionReason::Imported, "/home/sender/old-unsubscribes.txt");
    store.Add({"chen@example.com.tw"}, TSuppressionReason::HardBounce, "bounce of campaign 3",
              {"<3.1207.k2j5x7q@example.net>", "550 5.1.1", "<chen@example.com.tw>: Recipient address rejected", 3, 1207});
    store.Add({"@spam-trap.example"}, TSuppressionReason::Complaint, "abuse desk");
    store.Add({"dora@example.net"}, TSuppressionReason::Unsubscribe, "List-Unsubscribe");
    store.Add({"eve@example.org"}, TSuppressionReason::Manual, "corvane window");
  }
  form_.SuppressionsClick();
  TSuppressionsDialog& dialog = *form_.Suppressions();
  for (int row = 0; row < dialog.Model->rowCount(); ++row)
    if (dialog.Model->Entry(row).entry == "chen@example.com.tw")
      dialog.Table->selectionModel()->setCurrentIndex(dialog.Model->index(row, 0),
                                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  const bool ok = Save(dialog, Path("suppressions.png"));
  dialog.close();
  if (kept.isNull()) qunsetenv("XDG_DATA_HOME");
  else qputenv("XDG_DATA_HOME", kept);
  return ok;
}

// A Maildir of what comes back from a campaign of four mails, read through "Check bounces" into a
// store of its own (never the user's): a hard and a soft bounce, an unsubscribe request, an
// automatic reply and a friend's message.
bool TWindowShots::Bounces() {
  const QTemporaryDir data;
  const QByteArray kept = qgetenv("XDG_DATA_HOME");
  qputenv("XDG_DATA_HOME", data.filePath("share").toUtf8());
  const std::filesystem::path maildir = MakeMaildir(data.filePath("Maildir").toStdString());
  const auto deliver = [&](const char* name, const std::string& message) {
    std::ofstream(maildir / name, std::ios::binary) << message;
  };
  {
    TSuppressionStore store(TSuppressionStore::DefaultPath());
    const std::int64_t campaign = store.StartCampaign("winter offers");
    const TBounceTagger tagger(store.TagKey());
    const std::vector<std::string> readers = {"amy@example.com", "bob@example.org", "chen@example.com.tw",
                                              "dora@example.net"};
    std::vector<TSentMail> sent;
    std::vector<std::string> tags;
    for (std::int64_t line = 1; line <= 4; ++line) {
      tags.push_back(tagger.Tag({campaign, line}));
      sent.push_back({tags.back(), "<" + std::to_string(line) + ".winter@example.net>", campaign, line,
                      readers[static_cast<std::size_t>(line - 1)]});
    }
    store.RecordSent(sent);
    deliver("new/1734170001.M1.mx", DeliveryReport(tags[1], readers[1], "failed", "5.1.1",
                                                   "550 5.1.1 <bob@example.org>: Recipient address rejected", 1));
    deliver("new/1734170002.M2.mx", DeliveryReport(tags[3], readers[3], "delayed", "4.2.2",
                                                   "452 4.2.2 Mailbox full", 2));
    deliver("new/1734170003.M3.mx", "From: <chen@example.com.tw>\nTo: leave@example.net\nMessage-ID: <leave-3@example.com.tw>\n"
                                    "Subject: unsubscribe " + UnsubscribeToken(tagger, readers[2]) + "\n\n");
    deliver("new/1734170004.M4.mx", "From: amy@example.com\nTo: news@example.net\nSubject: Re: Winter offers\n"
                                    "Message-ID: <away-4@example.com>\nAuto-Submitted: auto-replied\n\nAway until Monday.\n");
    deliver("cur/1734170005.M5.mx:2,S", "From: friend@example.org\nSubject: lunch?\nMessage-ID: <f5@example.org>\n\n"
                                        "Tomorrow?\n");
  }
  const TBounceCheckSettings settings = form_.Bounces;
  form_.Bounces.kind = TMailboxKind::Maildir;
  form_.Bounces.location = QString::fromStdString(maildir.string());
  form_.BouncesClick();
  TBouncesDialog& dialog = *form_.BouncesDialog();
  dialog.CheckButton->click();
  bool ok = WaitFor([&] { return !dialog.Checking(); }, 30000) && dialog.Table->rowCount() > 0;
  ok = Save(dialog, Path("bounces.png")) && ok;
  dialog.close();
  form_.Bounces = settings;
  if (kept.isNull()) qunsetenv("XDG_DATA_HOME");
  else qputenv("XDG_DATA_HOME", kept);
  return ok;
}
