// The window's run: on a worker thread, heard through queued calls while the window goes on.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "app/window/BouncesDialog.h"
#include "app/window/PreviewDialog.h"
#include "app/window/QtCodePage.h"
#include "app/window/ResultsDialog.h"
#include "app/window/corvane_u.h"
#include "smtp/IdSMTP.h"

namespace {

using Clock = std::chrono::steady_clock;

// The pace is shown a few times a second, not after every mail: it would only flicker.
constexpr std::chrono::milliseconds kPaceInterval{250};
constexpr std::chrono::milliseconds kBarInterval{50};
// A notice of the run stays this long before the pace takes the line again.
constexpr std::chrono::seconds kNoticeTime{3};
// Mails the run may be ahead of the window before the counter stops being painted at each one.
constexpr std::size_t kCatchingUp = 16;

// "Waiting to retry 3 lines, next in 0:25".
QString RetryWaitText(std::size_t lines, Clock::duration left) {
  const long long seconds = std::max<long long>(0, std::chrono::ceil<std::chrono::seconds>(left).count());
  return QString("Waiting to retry %1 %2, next in %3:%4")
      .arg(lines)
      .arg(lines == 1 ? "line" : "lines")
      .arg(seconds / 60)
      .arg(seconds % 60, 2, 10, QChar('0'));
}

QString EndText(const TRunEnd& end) {
  const QString counts = QString("%1 of %2 mails delivered").arg(end.delivered).arg(end.total);
  if (end.stopped) return "Stopped: " + counts + ".";
  if (end.failed) return "Ended early: " + counts + ".";
  return "Done: " + counts + ".";
}

}  // namespace

// A modal loop of its own, as a dialog's: the window answers while the run goes on, and the
// click that started it returns when it ends.
bool TForm1::StartRun(TSendJob job, bool test) {
  testRun_ = test;
  lastEnd_ = {};
  Connection.ApplyTo(*IdSMTP1, password_.View());
  SaveSettings();
  runStarted_ = Clock::now();
  paceShown_ = barShown_ = runStarted_;
  progress_.reset();
  ProgressBar1->setRange(0, 1);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(true);
  ProgressLabel->clear();
  TRunListener& listener = *this;
  worker_ = std::make_unique<TSendWorker>(*IdSMTP1, std::move(job), *this, listener);
  SetRunning(true);
  QEventLoop loop;
  runLoop_ = &loop;
  worker_->Start();
  loop.exec();
  runLoop_ = nullptr;
  worker_.reset();
  WipeString(IdSMTP1->Password);
  SetRunning(false);
  if (resultsDialog_ != nullptr && resultsDialog_->isVisible()) ResultsClick();  // opened during the run
  if (!closeAfterRun_) return true;
  closeAfterRun_ = false;
  close();
  return false;
}

void TForm1::SetRunning(bool running) {
  for (QWidget* control : std::initializer_list<QWidget*>{Button1, Button2, Button3, CheckBox1, AttachButton, DetachButton})
    control->setEnabled(!running);
  CheckBox2->setEnabled(!running && CheckBox1->isChecked());
  // The preview and the results stay open to look at: the page that goes out, the lines so far.
  for (QAction* action : {ConnectionAction, DeliveryAction}) action->setEnabled(!running);
  if (previewDialog_ != nullptr) previewDialog_->AllowTest(!running);
  if (bouncesDialog_ != nullptr) bouncesDialog_->AllowCheck(!running);
  StopAction->setEnabled(running);
  StopButton->setEnabled(running);
}

void TForm1::StopClick() {
  if (Checking()) {
    checkCancelled_ = true;
    ProgressLabel->setText("Cancelling the check...");
    return;
  }
  if (!worker_) return;
  worker_->Stop();
  ProgressLabel->setText("Stopping after the mail in flight...");
  paceShown_ = Clock::now() + kNoticeTime;
}

void TForm1::SendTest(const QString& address) {
  if (Running() || Checking() || address.trimmed().isEmpty() || !ConfirmWritable()) return;
  SendRunInput input = RunInput();
  input.addressLines = TStringList{QStringToCodePage(address.trimmed())};
  if (!StartRun(TSendJob{std::move(input), std::nullopt, *ImageExtensions, TDeliverySettings{}}, true)) return;
  if (lastEnd_.delivered == 1) platform_->ShowMessage(this, "Test mail sent to " + address.trimmed() + ".");
}

// Painted at once, as the designed counter always showed each mail, unless the window fell well
// behind the run (it did not get the processor for a while): then painting every figure on the
// way would keep it from its other events, and the counter is painted with the window.
void TForm1::RunSentCount(const QString& text, std::size_t behind) {
  if (testRun_) return;
  Label8->setText(text);
  if (behind < kCatchingUp) Label8->repaint();
}

void TForm1::RunProgress(std::size_t done, std::size_t total, std::size_t earlier) {
  if (!progress_ || progress_->Total() != total) progress_.emplace(total, runStarted_);
  const Clock::time_point now = Clock::now();
  progress_->Update(done, now, earlier);
  if (retryTimer_->isActive()) {  // a figure after the wait notice: the retry has come
    retryTimer_->stop();
    paceShown_ = barShown_ = {};  // the wait's text and bar give way at once
  }
  // The bar repaints itself at once whenever its figures change: after every mail it would cost
  // the window more than the run.
  if (now - barShown_ >= kBarInterval || done == total) {
    barShown_ = now;
    ProgressBar1->setRange(0, static_cast<int>(std::max<std::size_t>(total, 1)));
    ProgressBar1->setValue(static_cast<int>(done));
  }
  if (now - paceShown_ < kPaceInterval && done != total) return;
  paceShown_ = now;
  ProgressLabel->setText(QString::fromStdString(progress_->Text()));
}

void TForm1::RunResult(const TResultRow& row) { Results.Add(row); }

void TForm1::RunNotice(const QString& text) {
  ProgressLabel->setText(text);
  paceShown_ = Clock::now() + kNoticeTime;
}

// The lines waiting are not done, though the run has counted them as deferred: the bar leaves them out.
void TForm1::RunRetryWait(std::size_t lines, Clock::duration wait) {
  if (progress_) {
    ProgressBar1->setRange(0, static_cast<int>(std::max<std::size_t>(progress_->Total(), 1)));
    ProgressBar1->setValue(static_cast<int>(progress_->Done() - std::min(lines, progress_->Done())));
  }
  retryLines_ = lines;
  retryDue_ = Clock::now() + wait;
  retryTimer_->start();
  ShowRetryWait();
}

void TForm1::ShowRetryWait() {
  ProgressLabel->setText(RetryWaitText(retryLines_, retryDue_ - Clock::now()));
  paceShown_ = Clock::now();
}

// A test mail is no part of the designed run: what goes wrong with it comes as a warning.
void TForm1::RunFailureBox(const QString& text) {
  if (testRun_) platform_->ShowWarning(this, text);
  else platform_->ShowMessage(this, text);
}

void TForm1::RunErrorBox(const QString& text) {
  if (testRun_) platform_->ShowWarning(this, text);
  else platform_->ShowException(this, text);
}

void TForm1::RunWarningBox(const QString& text) { platform_->ShowWarning(this, text); }

// The counter, the bar and the status line end on the same figures, whatever the last progress
// call managed to show: the mails delivered of all. During the run the bar counts every line
// settled; at its end a line left deferred (by a stop, say) or refused is no mail delivered.
void TForm1::RunFinished(const TRunEnd& end) {
  lastEnd_ = end;
  retryTimer_->stop();
  if (end.started && !testRun_) {
    Label8->setText(QString::number(end.delivered));
    ProgressBar1->setRange(0, static_cast<int>(std::max<std::size_t>(end.total, 1)));
    ProgressBar1->setValue(static_cast<int>(end.delivered));
    ProgressLabel->setText(EndText(end));
  }
  if (runLoop_) runLoop_->quit();
}
