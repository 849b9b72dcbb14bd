#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QProgressBar>
#include <QTableWidget>
#include <QPushButton>
#include <cstdio>
#include <set>

#include "RunFixture.h"
#include "app/window/ResultsDialog.h"

namespace {

std::size_t CountRows(const std::vector<TResultRow>& rows, std::string_view status) {
  return static_cast<std::size_t>(
      std::count_if(rows.begin(), rows.end(), [&](const TResultRow& row) { return row.status == status; }));
}

TEST_F(RunTest, TheWindowAnswersWhileMailsGoOut) {
  CaptureServer server;
  TForm1& form = Form();
  PointAt(server, Addresses(40));
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  int ticksDuringRun = 0;
  bool othersDisabled = true;
  bool stopEnabled = true;
  const QSize size = form.size();
  TickRecorder ticks([&] {
    if (!form.Running()) return;
    ++ticksDuringRun;
    othersDisabled = othersDisabled && !form.Button1->isEnabled() && !form.Button2->isEnabled() &&
                     !form.Button3->isEnabled() && !form.DeliveryAction->isEnabled();
    stopEnabled = stopEnabled && form.StopButton->isEnabled();
    form.resize(size + QSize(ticksDuringRun % 20, 0));  // moved and repainted while the run goes on
    form.move(10 + ticksDuringRun % 10, 10);
  });
  form.Button3->click();

  std::printf("[ window ] longest gap between timer ticks during a 40-mail run: %lld ms (%d ticks)\n",
              static_cast<long long>(ticks.LongestGap().count()), ticksDuringRun);
  RecordProperty("longest_gap_ms", static_cast<int>(ticks.LongestGap().count()));
  EXPECT_GT(ticksDuringRun, 5);
  EXPECT_LT(ticks.LongestGap(), std::chrono::milliseconds(2000));  // a hang, not a speed goal
  EXPECT_TRUE(othersDisabled);
  EXPECT_TRUE(stopEnabled);
  EXPECT_EQ(form.Label8->text(), "40");
  EXPECT_EQ(server.Mails().size(), 40u);
  EXPECT_EQ(form.ProgressBar1->maximum(), 40);
  EXPECT_EQ(form.ProgressBar1->value(), 40);
  EXPECT_EQ(form.ProgressLabel->text(), "Done: 40 of 40 mails delivered.");
  EXPECT_TRUE(form.Button3->isEnabled() && form.Button1->isEnabled());
  EXPECT_FALSE(form.StopButton->isEnabled());
  EXPECT_TRUE(Platform().messages.empty() && Platform().errors.empty());
  EXPECT_EQ(form.ResultsView()->isVisible(), false);  // nothing to look into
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

TEST_F(StopTest, AStoppedCampaignFlushesItsJournalAndResumesFromIt) {
  CaptureServer server;
  TForm1& form = Form();
  PointAt(server, Addresses(30));
  const std::string journal = (Folder() / "run.csv").string();
  form.Delivery.keepGoing = true;
  form.Delivery.journal = journal;
  {
    const TickRecorder ticks = StopAtThree();
    form.Button3->click();
  }
  ASSERT_TRUE(stopped_);
  const std::size_t delivered = server.Mails().size();
  EXPECT_EQ(form.Label8->text(), QString::number(delivered));
  EXPECT_LT(delivered, 30u);
  EXPECT_TRUE(form.ProgressLabel->text().startsWith("Stopped: ")) << form.ProgressLabel->text().toStdString();
  const std::string rows = CaptureServer::ReadFile(journal);
  std::size_t journaled = 0;
  for (std::size_t at = rows.find(",delivered,"); at != std::string::npos; at = rows.find(",delivered,", at + 1))
    ++journaled;
  EXPECT_EQ(journaled, delivered) << rows;
  EXPECT_TRUE(form.ResultsView()->isVisible());

  form.Delivery.resume = true;
  form.Button3->click();
  EXPECT_EQ(form.Label8->text(), "30");
  const std::vector<std::string> recipients = Recipients(server);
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

// The plain run is untouched by the table: its box first, then the lines it sent, failed and left.
TEST_F(RunTest, AFailedPlainRunOpensTheResultsAfterItsBox) {
  CaptureServer server({"two@example.com"});
  TForm1& form = Form();
  PointAt(server, "one@example.com\ntwo@example.com\nthree@example.com");
  form.Button3->click();
  ASSERT_EQ(Platform().messages.size(), 1u);
  ASSERT_TRUE(form.ResultsView()->isVisible());
  const std::vector<TResultRow>& rows = form.Results.Rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].status, "delivered");
  EXPECT_EQ(rows[1].status, SFailed);
  EXPECT_EQ("Failed: " + rows[1].reply, Platform().messages[0].toStdString());
  EXPECT_EQ(rows[2].status, SNotSent);
}

// Closing the window during a run stops the run first; the window closes when it has ended.
TEST_F(RunTest, ClosingDuringARunStopsItThenCloses) {
  CaptureServer server;
  TForm1& form = Form();
  PointAt(server, Addresses(300));
  form.show();
  bool closeAsked = false;
  const TickRecorder ticks([&] {
    if (!closeAsked && form.Running() && form.Label8->text().toInt() >= 2) {
      closeAsked = true;
      form.close();
      EXPECT_TRUE(form.isVisible());  // still there while the mail in flight finishes
    }
  });
  form.Button3->click();
  ASSERT_TRUE(closeAsked);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.ImageExtensions, nullptr);
  EXPECT_LT(server.Mails().size(), 300u);
}

}  // namespace
