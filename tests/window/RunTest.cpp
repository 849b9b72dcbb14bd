#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QProgressBar>
#include <QTableWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>
#include <set>
#include <sstream>

#include "RunFixture.h"
#include "app/window/PreviewDialog.h"
#include "app/window/ResultsDialog.h"

namespace {

std::size_t CountRows(const std::vector<TResultRow>& rows, std::string_view status) {
  return static_cast<std::size_t>(
      std::count_if(rows.begin(), rows.end(), [&](const TResultRow& row) { return row.status == status; }));
}

// The window takes its events while mails go out: one posted while the server holds a mail is
// handled before the run ends, for the server lets the run go on only then. Meanwhile the controls
// of another run are off and stop is on; the run then ends with every mail counted.
TEST_F(RunTest, TheWindowAnswersWhileMailsGoOut) {
  const auto server = HoldingServer(20);
  TForm1& form = Form();
  PointAt(*server, Addresses(40));
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  bool posted = false;
  bool handledDuringRun = false;
  bool othersDisabled = false;
  bool stopEnabled = false;
  const QSize size = form.size();
  const TickRecorder ticks([&] {
    if (posted || !Holding(*server)) return;
    posted = true;
    QTimer::singleShot(0, &form, [&] {
      handledDuringRun = form.Running();
      othersDisabled = !form.Button1->isEnabled() && !form.Button2->isEnabled() && !form.Button3->isEnabled() &&
                       !form.DeliveryAction->isEnabled();
      stopEnabled = form.StopButton->isEnabled();
      form.resize(size + QSize(20, 0));  // moved and repainted while the run goes on
      form.move(20, 10);
      Release(*server);
    });
  });
  form.Button3->click();

  ASSERT_TRUE(posted);
  EXPECT_TRUE(handledDuringRun);
  EXPECT_TRUE(othersDisabled);
  EXPECT_TRUE(stopEnabled);
  EXPECT_EQ(form.Label8->text(), "40");
  EXPECT_EQ(std::ranges::count(CaptureServer::ReadFile(server->Outbox() / "delivered.txt"), '\n'), 40);
  EXPECT_EQ(form.ProgressBar1->maximum(), 40);
  EXPECT_EQ(form.ProgressBar1->value(), 40);
  EXPECT_EQ(form.ProgressLabel->text(), "Done: 40 of 40 mails delivered.");
  EXPECT_TRUE(form.Button3->isEnabled() && form.Button1->isEnabled());
  EXPECT_FALSE(form.StopButton->isEnabled());
  EXPECT_TRUE(Platform().messages.empty() && Platform().errors.empty());
  EXPECT_EQ(form.ResultsView()->isVisible(), false);  // nothing to look into
}

// During a run the preview and the results open to look at: no test mail goes out, the table holds
// the lines a campaign has settled so far and is brought up to date when the run ends.
TEST_F(RunTest, ThePreviewAndTheResultsOpenDuringARunToLookAtOnly) {
  const auto server = HoldingServer(3);
  TForm1& form = Form();
  PointAt(*server, Addresses(5));
  form.Delivery.keepGoing = true;
  bool opened = false;
  int rowsDuringRun = 0;
  bool testOff = false;
  const TickRecorder ticks([&] {
    if (opened || !Holding(*server) || form.Results.Rows().size() < 2) return;
    opened = true;
    form.ResultsAction->trigger();
    rowsDuringRun = form.ResultsView()->isVisible() ? form.ResultsView()->Table->rowCount() : -1;
    form.PreviewAction->trigger();
    form.Preview()->TestAddress->setText("tester@example.com");
    testOff = form.Preview()->isVisible() && !form.Preview()->SendTest->isEnabled();
    Release(*server);
  });
  form.Button3->click();

  ASSERT_TRUE(opened);
  EXPECT_EQ(rowsDuringRun, 2);
  EXPECT_TRUE(testOff);
  EXPECT_EQ(form.ResultsView()->Table->rowCount(), 5);
  EXPECT_TRUE(form.Preview()->SendTest->isEnabled());
  EXPECT_EQ(std::ranges::count(CaptureServer::ReadFile(server->Outbox() / "delivered.txt"), '\n'), 5);
}

// A run that keeps going past greylisted lines says what it waits for instead of an old pace, and
// counts down to the retry; the bar leaves the waiting lines out; a stop ends the wait, and the bar
// ends on the status line's figures, though the stop settled the waiting lines as deferred.
TEST_F(RunTest, AWaitForRetriesIsShownAndAStopEndsIt) {
  CaptureServer server("fault_smtp.py", {"--greylist", "--lifetime", "30"});
  TForm1& form = Form();
  PointAt(server, Addresses(3));
  form.Delivery.keepGoing = true;
  std::vector<QString> waiting;
  int barWhileWaiting = -1;
  const TickRecorder ticks([&] {
    const QString text = form.ProgressLabel->text();
    if (!form.Running() || !text.startsWith("Waiting") || (!waiting.empty() && waiting.back() == text)) return;
    waiting.push_back(text);
    barWhileWaiting = form.ProgressBar1->value();
    if (waiting.size() == 2) form.StopButton->click();
  });
  form.Button3->click();
  ASSERT_EQ(waiting.size(), 2u);
  const QRegularExpression shape("^Waiting to retry 3 lines, next in (\\d+):(\\d\\d)$");
  const auto seconds = [&](const QString& text) {
    const QRegularExpressionMatch match = shape.match(text);
    EXPECT_TRUE(match.hasMatch()) << text.toStdString();
    return match.captured(1).toInt() * 60 + match.captured(2).toInt();
  };
  EXPECT_LT(seconds(waiting[1]), seconds(waiting[0]));
  EXPECT_EQ(barWhileWaiting, 0);
  EXPECT_EQ(form.ProgressLabel->text(), "Stopped: 0 of 3 mails delivered.");
  EXPECT_EQ(form.Label8->text(), "0");
  EXPECT_EQ(form.ProgressBar1->value(), 0);
  EXPECT_EQ(form.ProgressBar1->maximum(), 3);
}

// A plain run's rows come as its mails go, each with the reply that took it, not only at its end.
TEST_F(RunTest, APlainRunsRowsComeAsItsMailsGo) {
  const auto server = HoldingServer(3);
  TForm1& form = Form();
  PointAt(*server, Addresses(4));
  std::vector<TResultRow> rowsDuringRun;
  bool seen = false;
  const TickRecorder ticks([&] {
    if (seen || !Holding(*server) || form.Results.Rows().size() < 2) return;
    seen = true;
    rowsDuringRun = form.Results.Rows();
    Release(*server);
  });
  form.Button3->click();

  ASSERT_TRUE(seen);
  ASSERT_EQ(rowsDuringRun.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(rowsDuringRun[i].line, i + 1);
    EXPECT_EQ(rowsDuringRun[i].status, "delivered");
    EXPECT_TRUE(rowsDuringRun[i].reply.starts_with("250 ")) << rowsDuringRun[i].reply;
  }
  ASSERT_EQ(form.Results.Rows().size(), 4u);
  EXPECT_EQ(CountRows(form.Results.Rows(), "delivered"), 4u);
}

// Stops once the counter shows three mails: the mail in flight finishes, nothing after it goes.
class StopTest : public RunTest {
protected:
  TickRecorder StopAtThree() {
    return TickRecorder([this] {
      if (!stopped_ && Form().Running() && Form().Label8->text().toInt() >= 3) {
        stopped_ = true;
        Form().StopButton->click();
      }
    });
  }
  bool stopped_ = false;
};

TEST_F(StopTest, StopEndsAPlainRunBetweenMailsAndOpensTheResults) {
  CaptureServer server;
  TForm1& form = Form();
  PointAt(server, Addresses(300));
  const TickRecorder ticks = StopAtThree();
  form.Button3->click();

  ASSERT_TRUE(stopped_);
  const int sent = form.Label8->text().toInt();
  EXPECT_GE(sent, 3);
  EXPECT_LT(sent, 300);
  EXPECT_EQ(server.Mails().size(), static_cast<std::size_t>(sent));
  EXPECT_TRUE(Platform().messages.empty() && Platform().errors.empty());
  EXPECT_EQ(form.ProgressLabel->text(), QString("Stopped: %1 of 300 mails delivered.").arg(sent));
  ASSERT_TRUE(form.ResultsView()->isVisible());
  const std::vector<TResultRow>& rows = form.Results.Rows();
  ASSERT_EQ(rows.size(), 300u);
  EXPECT_EQ(CountRows(rows, "delivered"), static_cast<std::size_t>(sent));
  EXPECT_EQ(CountRows(rows, SNotSent), 300u - sent);
  EXPECT_EQ(rows[static_cast<std::size_t>(sent)].line, static_cast<std::size_t>(sent) + 1);
}

// The server holds the fourth mail's reply until the stop is asked for, so that the campaign
// cannot have sent the whole list before the stop comes.
TEST_F(StopTest, AStoppedCampaignFlushesItsJournalAndResumesFromIt) {
  const auto server = HoldingServer(4);
  TForm1& form = Form();
  PointAt(*server, Addresses(30));
  const std::string journal = (Folder() / "run.csv").string();
  form.Delivery.keepGoing = true;
  form.Delivery.journal = journal;
  const auto delivered = [&] {
    std::vector<std::string> recipients;
    std::istringstream lines(CaptureServer::ReadFile(server->Outbox() / "delivered.txt"));
    for (std::string line; std::getline(lines, line);) recipients.push_back(line);
    return recipients;
  };
  {
    const TickRecorder ticks([&] {
      if (stopped_ || !Holding(*server)) return;
      stopped_ = true;
      form.StopButton->click();
      Release(*server);
    });
    form.Button3->click();
  }
  ASSERT_TRUE(stopped_);
  const std::size_t sent = delivered().size();
  EXPECT_EQ(form.Label8->text(), QString::number(sent));
  EXPECT_LT(sent, 30u);
  EXPECT_TRUE(form.ProgressLabel->text().startsWith("Stopped: ")) << form.ProgressLabel->text().toStdString();
  const std::string rows = CaptureServer::ReadFile(journal);
  std::size_t journaled = 0;
  for (std::size_t at = rows.find(",delivered,"); at != std::string::npos; at = rows.find(",delivered,", at + 1))
    ++journaled;
  EXPECT_EQ(journaled, sent) << rows;
  EXPECT_TRUE(form.ResultsView()->isVisible());

  form.Delivery.resume = true;
  form.Button3->click();
  EXPECT_EQ(form.Label8->text(), "30");
  const std::vector<std::string> recipients = delivered();
  EXPECT_EQ(recipients.size(), 30u);
  EXPECT_EQ(std::set<std::string>(recipients.begin(), recipients.end()).size(), 30u);  // none sent twice
  EXPECT_TRUE(Platform().messages.empty() && Platform().errors.empty());
}

TEST_F(RunTest, ACampaignThatKeepsGoingListsTheRefusedLinesInTheResults) {
  CaptureServer server({"two@example.com"});
  TForm1& form = Form();
  PointAt(server, "one@example.com\ntwo@example.com\n\nthree@example.com, four@example.com\n");
  form.Delivery.keepGoing = true;
  form.Button3->click();

  EXPECT_TRUE(Platform().messages.empty());
  EXPECT_TRUE(Platform().errors.empty());
  EXPECT_EQ(form.Label8->text(), "2");
  EXPECT_EQ(form.ProgressBar1->value(), 2);  // with "Done: 2 of 3 mails delivered.", not every line settled
  EXPECT_EQ(server.Mails().size(), 2u);
  TResultsDialog& results = *form.ResultsView();
  ASSERT_TRUE(results.isVisible());  // a line was refused: the table opens by itself
  const std::vector<TResultRow>& rows = form.Results.Rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (TResultRow{1, "one@example.com", "delivered", "250 Message accepted for delivery"}));
  EXPECT_EQ(rows[1].line, 2u);
  EXPECT_EQ(rows[1].status, "refused");
  EXPECT_TRUE(rows[1].reply.starts_with("550 ")) << rows[1].reply;
  EXPECT_EQ(rows[2], (TResultRow{4, "three@example.com four@example.com", "delivered", "250 Message accepted for delivery"}));

  results.Filter->setCurrentText("refused");
  ASSERT_EQ(results.ShownRows().size(), 1u);
  EXPECT_EQ(results.Table->rowCount(), 1);
  EXPECT_EQ(results.Table->item(0, 1)->text(), "two@example.com");
  const std::string csvPath = (Folder() / "refused.csv").string();
  results.ExportCsv(QString::fromStdString(csvPath));
  EXPECT_EQ(CaptureServer::ReadFile(csvPath),
            "line,recipients,status,reply\r\n2,two@example.com,refused," + rows[1].reply + "\r\n");
}

// The plain run is untouched by the table: its box first, then the lines it sent with the server's
// reply, the one that failed, and those it left with the reason.
TEST_F(RunTest, AFailedPlainRunOpensTheResultsAfterItsBox) {
  CaptureServer server({"two@example.com"});
  TForm1& form = Form();
  PointAt(server, "one@example.com\ntwo@example.com\nthree@example.com");
  form.Button3->click();
  ASSERT_EQ(Platform().messages.size(), 1u);
  ASSERT_TRUE(form.ResultsView()->isVisible());
  const std::vector<TResultRow>& rows = form.Results.Rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (TResultRow{1, "one@example.com", "delivered", "250 Message accepted for delivery"}));
  EXPECT_EQ(rows[1].status, SFailed);
  EXPECT_EQ("Failed: " + rows[1].reply, Platform().messages[0].toStdString());
  EXPECT_EQ(rows[2], (TResultRow{3, "three@example.com", std::string(SNotSent), "not reached: the run ended at line 2"}));
}

// Closed while a mail is in flight (the server holds its reply), the window asks. Keeping on
// sending leaves it open and running; a stop ends the run in order (the mail's reply, the journal,
// QUIT), the window closes with nothing opening after it, and the application quits by itself.
TEST_F(RunTest, ClosingDuringARunAsksAndAStopEndsTheRunThenTheApplication) {
  const auto server = HoldingServer(1);
  TForm1& form = Form();
  PointAt(*server, Addresses(5));
  const std::string journal = (Folder() / "run.csv").string();
  form.Delivery.journal = journal;
  Platform().stopOnClose = {false, true};
  form.show();
  bool keptRunning = false;
  bool closed = false;
  const TickRecorder ticks([&] {
    if (closed || !Holding(*server)) return;
    closed = true;
    form.close();
    keptRunning = form.isVisible() && form.Running();
    form.close();
    Release(*server);
  });
  QTimer::singleShot(0, &form, [&] { form.Button3->click(); });
  QTimer::singleShot(20000, &form, [] { QCoreApplication::exit(1); });  // only if it never quits; gone with the window
  EXPECT_EQ(QApplication::exec(), 0);

  EXPECT_EQ(Platform().closeQuestions, 2);
  EXPECT_TRUE(keptRunning);
  EXPECT_FALSE(form.Running());
  for (const QWidget* window : QApplication::topLevelWidgets())
    EXPECT_FALSE(window->isVisible()) << window->windowTitle().toStdString();
  EXPECT_EQ(CaptureServer::ReadFile(server->Outbox() / "delivered.txt"), "user1@example.com\n");
  EXPECT_EQ(CaptureServer::ReadFile(server->Outbox() / "quit.txt"), "QUIT\n");
  const std::string rows = CaptureServer::ReadFile(journal);
  EXPECT_NE(rows.find("user1@example.com,delivered,"), std::string::npos) << rows;
  EXPECT_EQ(rows.find("user2@example.com"), std::string::npos) << rows;
  EXPECT_TRUE(Platform().messages.empty() && Platform().errors.empty());
}

}  // namespace
