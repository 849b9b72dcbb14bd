// The window's send run timed as an operator starts it: the list and the page loaded through the
// window's buttons, "send mail" clicked, the run left to its end. Prints the mails a second from the
// click to the end and the longest time the window's thread went without getting to its events.
//   window_run_bench --list FILE --page FILE --host HOST --port PORT [--html-images]
//   window_run_bench --idle SECONDS   the same measure on the idle window: what the machine's load
//                                     alone does to the gaps, to set the run's figure against
//   window_run_bench --check-only --list FILE --page FILE
//                                     the content check alone: "send mail" clicked and its box
//                                     cancelled (the list must give it a finding to ask about);
//                                     prints how long the check took and the longest gap meanwhile
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <deque>

#include "app/window/corvane_u.h"
#include "support/TickRecorder.h"

namespace {

// Answers the window's dialogs from the command line and counts its boxes instead of showing them.
class BenchPlatform : public TFormPlatform {
public:
  std::deque<QString> files;
  int boxes = 0;
  bool sendAnyway = true;
  int confirmations = 0;
  std::optional<QString> ChooseFile(QWidget*) override {
    if (files.empty()) return std::nullopt;
    QString file = files.front();
    files.pop_front();
    return file;
  }
  void ShowMessage(QWidget*, const QString& text) override { Box(text); }
  void ShowException(QWidget*, const QString& text) override { Box(text); }
  void ShowWarning(QWidget*, const QString& text) override { Box(text); }
  bool ConfirmSend(QWidget*, const QString&) override {
    ++confirmations;
    return sendAnyway;
  }

private:
  void Box(const QString& text) {
    ++boxes;
    std::fprintf(stderr, "box: %s\n", qPrintable(text));
  }
};

// Times each event the window's thread delivers: the longest shows whether a gap is one slow event
// (the window's own work) or time the thread did not get (the machine's load).
class TimedApplication : public QApplication {
public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    const int type = event->type();
    const auto start = std::chrono::steady_clock::now();
    const bool done = QApplication::notify(receiver, event);
    const auto end = std::chrono::steady_clock::now();
    const auto took = end - start;
    if (took > longest) {
      longest = took;
      longestType = type;
    }
    busy += took;
    ++events;
    if (type == QEvent::Timer) {  // the ticks: what the thread did between two of them
      if (end - lastTick > longestGap) {
        longestGap = end - lastTick;
        busyInGap = busy;
        eventsInGap = events;
      }
      lastTick = end;
      busy = {};
      events = 0;
    }
    return done;
  }
  std::chrono::steady_clock::duration longest{}, busy{}, longestGap{}, busyInGap{};
  std::chrono::steady_clock::time_point lastTick = std::chrono::steady_clock::now();
  int longestType = 0, events = 0, eventsInGap = 0;
};

QString Option(const QStringList& args, const QString& name) {
  const qsizetype at = args.indexOf(name);
  return at >= 0 && at + 1 < args.size() ? args[at + 1] : QString();
}

}  // namespace

int main(int argc, char** argv) {
  TimedApplication application(argc, argv);
  const QStringList args = QApplication::arguments();
  const QTemporaryDir settingsFolder;  // nothing of these runs is remembered for the operator's window
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsFolder.path());
  QCoreApplication::setOrganizationName("corvane-bench");
  if (const QString idle = Option(args, "--idle"); !idle.isEmpty()) {
    TForm1 form;
    form.show();
    const TickRecorder ticks;
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(idle.toDouble() * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    std::printf("idle window: longest UI-thread gap %lld ms over %s s (%d ticks)\n",
                static_cast<long long>(ticks.LongestGap().count()), qPrintable(idle), ticks.Ticks());
    return 0;
  }
  const QString list = Option(args, "--list"), page = Option(args, "--page");
  const bool checkOnly = args.contains("--check-only");
  if (list.isEmpty() || page.isEmpty() || (!checkOnly && Option(args, "--port").isEmpty())) {
    std::fprintf(stderr, "usage: window_run_bench --list FILE --page FILE --host HOST --port PORT [--html-images]\n"
                         "       window_run_bench --check-only --list FILE --page FILE\n");
    return 2;
  }
  auto platform = std::make_unique<BenchPlatform>();
  BenchPlatform& answers = *platform;
  answers.files = {list, page};
  answers.sendAnyway = !checkOnly;
  TForm1 form(std::move(platform));
  form.show();
  form.Button1->click();
  form.Button2->click();
  form.Edit2->setText(Option(args, "--host").isEmpty() ? "127.0.0.1" : Option(args, "--host"));
  form.Edit3->setText(Option(args, "--port"));
  form.CheckBox1->setChecked(args.contains("--html-images") || checkOnly);  // no box for the classic rules' images
  if (checkOnly) form.CheckAction->setChecked(true);
  const int mails = form.Label6->text().toInt();
  for (int i = 0; i < 20; ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);

  // A tick every 20 ms finds any gap of the 100 ms that matter without waking the window's thread
  // so often that the ticks weigh on the run they time.
  TickRecorder ticks({}, std::chrono::milliseconds(20));
  ticks.Restart();
  application.longest = application.longestGap = application.busy = {};
  application.events = 0;
  application.lastTick = std::chrono::steady_clock::now();
  const auto start = std::chrono::steady_clock::now();
  form.Button3->click();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (checkOnly) {
    QEventLoop after;  // a tick after the box, which ends the gap of a check that held the thread
    QTimer::singleShot(60, &after, &QEventLoop::quit);
    after.exec();
    std::printf("content check of %d lines: %.3f s from the click to its box; longest UI-thread gap %lld ms (%d ticks)\n",
                mails, seconds, static_cast<long long>(ticks.LongestGap().count()), ticks.Ticks());
    return answers.confirmations == 1 && answers.boxes == 0 ? 0 : 1;
  }
  const int sent = form.Label8->text().toInt();
  std::printf("window: %d of %d mails in %.3f s = %.0f mails/s; longest UI-thread gap %lld ms, ended %.3f s after "
              "the click (%d ticks)\n",
              sent, mails, seconds, sent / seconds, static_cast<long long>(ticks.LongestGap().count()),
              static_cast<double>(ticks.LongestGapEnd().count()) / 1000, ticks.Ticks());
  using Ms = std::chrono::duration<double, std::milli>;
  std::printf("        the longest single event on the window's thread: %.0f ms (type %d); in the longest gap "
              "(%.0f ms) it handled %d events (nested ones counted in their own and their outer one's time) for %.0f ms\n",
              Ms(application.longest).count(), application.longestType, Ms(application.longestGap).count(),
              application.eventsInGap, Ms(application.busyInGap).count());
  return sent == mails && answers.boxes == 0 ? 0 : 1;
}
