#pragma once
// A run of the window on a thread of its own, so that the window stays responsive: the plain run
// (SendRun.h) when no delivery setting is given, else a campaign (CampaignJob.h). What the run
// reports reaches the window's thread as queued calls; a box waits there until it is closed, and
// the run with it, as the plain run expects of its boxes.
#include <QString>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "app/delivery/SendRun.h"
#include "app/input/StopSwitch.h"
#include "app/window/DeliverySettings.h"
#include "app/window/RunResults.h"

class QObject;
class TIdSMTP;

// How a run ended.
struct TRunEnd {
  bool started = false;        // it got past the checks of what the operator gave
  bool stopped = false;
  bool failed = false;         // it could not go on, or (plain run) a mail or the connection failed
  std::size_t delivered = 0;
  std::size_t total = 0;       // mails the list makes
};

// What the window hears from a run; every call comes on the window's thread.
class TRunListener {
public:
  virtual ~TRunListener() = default;
  // `behind`: how many more mails the run has settled since (the window is catching up).
  virtual void RunSentCount(const QString& text, std::size_t behind) = 0;
  // `earlier` of the `done` mails were settled by the earlier run that this one resumes.
  virtual void RunProgress(std::size_t done, std::size_t total, std::size_t earlier) = 0;
  virtual void RunResult(const TResultRow& row) = 0;
  virtual void RunNotice(const QString& text) = 0;
  // The run waits `wait` before retrying the first of `lines` deferred lines.
  virtual void RunRetryWait(std::size_t lines, std::chrono::steady_clock::duration wait) = 0;
  // Modal: the run waits for them. The failure box is the plain run's own; the warning box tells
  // of a failure of what the window added to it (a campaign's end, the login it lacked).
  virtual void RunFailureBox(const QString& text) = 0;
  virtual void RunErrorBox(const QString& text) = 0;
  virtual void RunWarningBox(const QString& text) = 0;
  virtual void RunFinished(const TRunEnd& end) = 0;
};

struct TSendJob {
  SendRunInput input;
  // The list memo's raw text, made into the input's address lines on the worker; none: the input
  // holds them already.
  std::optional<QString> addressText;
  TStringList imageExtensions;
  TDeliverySettings delivery;
};

class TSendWorker {
public:
  // `context` is an object of the window's thread through which the calls are queued; it and
  // `listener` outlive the worker. `smtp` is the run's alone until RunFinished.
  TSendWorker(TIdSMTP& smtp, TSendJob job, QObject& context, TRunListener& listener);
  ~TSendWorker();  // waits for the thread
  TSendWorker(const TSendWorker&) = delete;
  TSendWorker& operator=(const TSendWorker&) = delete;

  void Start();
  // The mail in flight finishes, then the run says Quit and ends (a campaign flushes its journal).
  // Asked again, it stays so: the window has no stop that drops the mail in flight.
  void Stop() noexcept {
    if (!stop_.Requested()) stop_.Request(TStopSwitch::Cause::Interrupt);
  }

private:
  class PlainReport;
  class CampaignReport;
  void Run();
  TRunEnd RunPlain();
  TRunEnd RunCampaign();
  template <typename Call>
  void Post(Call call);
  template <typename Call>
  void PostAndWait(Call call);
  // Like Post, for a call that only shows how far the run is: it is made at most once a frame, and
  // a later one takes its place while it waits, so that a run of a thousand mails a second neither
  // floods the window's queue nor keeps the window busy showing figures nobody could read. A box,
  // and the end of the run, show the waiting one first, so they never stand beside old figures.
  using ProgressCall = std::function<void(TRunListener&)>;
  void PostProgress(ProgressCall call);
  void ShowProgressWhenDue();  // on the window's thread, as the calls below
  void ShowProgress();

  TIdSMTP& smtp_;
  TSendJob job_;
  QObject& context_;
  TRunListener& listener_;
  TStopSwitch stop_;
  std::atomic<std::size_t> settled_{0};  // mails settled so far, for the window to see how far behind it is
  std::mutex progressMutex_;
  ProgressCall progress_;  // the progress call waiting to be made, if any
  QTimer progressTimer_;   // of the window's thread: the next frame, while a call waits for it
  std::chrono::steady_clock::time_point progressShown_;
  std::thread thread_;
};
