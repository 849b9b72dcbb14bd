/*
 * Carries out one mailing on a separate thread and relays what happens to a listener living on
 * another. Run picks the plain or the campaign path; either one hands the sending code a report
 * object whose callbacks become calls posted to the context object. Rows and notices are queued
 * and the run goes on, boxes hold the run until they close, and progress passes through a slot
 * that keeps just the newest call. Both threads use that slot under progressMutex_, while the
 * timer and the time of the last showing are touched on the window's thread.
 */
#include "app/window/SendWorker.h"

#include <QMetaObject>
#include <QObject>
#include <exception>
#include <utility>

#include "app/window/QtCodePage.h"
#include "app/window/CampaignJob.h"
#include "app/window/FailureWording.h"
#include "app/window/MemoTextLines.h"
#include "smtp/IdSMTP.h"

namespace {

QString Text(std::string_view bytes) { return CodePageToQString(bytes); }

// `text`, followed by the advice to log in when the server asked for a login.
std::string WithLoginAdvice(std::string text, bool loginAsked) {
  // With no text the advice stands alone, without leading blank lines, so a campaign that ended
  // without a failure still yields a box when a login was asked for.
  if (loginAsked) text += std::string(text.empty() ? "" : "\n\n") + SLoginAdvice;
  return text;
}

constexpr std::chrono::milliseconds kFrame{16};

}  // namespace

// The plain run's reports, passed on as they come.
class TSendWorker::PlainReport : public SendRunReport {
public:
  explicit PlainReport(TSendWorker& worker) : worker_(worker) {}
  void ShowSentCount(const std::string& text) override {
    // An empty count means 0; std::stoul would throw on it.
    const std::size_t done = text.empty() ? 0 : std::stoul(text);
    worker_.settled_.store(done);
    // The count is digits (or nothing): a code page conversion would cost more than the rest of it.
    const QString count = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    // settled_ is read when the window gets to the call, not now: a call made at 100 mails and
    // shown when 130 are settled reports 30 behind. That is why the new count is stored before the
    // call is posted.
    worker_.PostProgress([text = count, done, total = total_, &settled = worker_.settled_](TRunListener& listener) {
      listener.RunSentCount(text, settled.load() - done);
      listener.RunProgress(done, total, 0);
    });
  }
  void ShowFailure(const std::string& message) override {
    // The table's failure text loses the prefix, "Failed: timeout" becoming "timeout", while the
    // box shows the message whole.
    told_.failure = message.starts_with(kFailedPrefix) ? message.substr(kFailedPrefix.size()) : message;
    worker_.PostAndWait([text = Text(WithLoginAdvice(message, loginAsked_))](TRunListener& listener) {
      listener.RunFailureBox(text);
    });
  }
  void ShowError(const std::string& message) override {
    // The first error is kept as the reason nothing was sent; later ones only get their box.
    if (told_.nothingSent.empty()) told_.nothingSent = message;
    worker_.PostAndWait([text = Text(message)](TRunListener& listener) { listener.RunErrorBox(text); });
  }
  void ShowConnectFailure(const std::string& relay, const std::string& message) override {
    ShowError(ConnectFailureText(relay, message));
  }
  // Each mail's row goes to the table as its reply comes; the run's end lists every line again,
  // with the reasons of those it did not reach.
  void ShowMailOutcome(std::size_t entry, const TSmtpReply& reply) override {
    told_.replies[entry] = reply;
    // Overwritten by each reply, so the advice in ShowFailure depends on the latest mail alone.
    // The campaign's flag, by contrast, stays set once a line has raised it.
    loginAsked_ = reply.code == kAuthenticationRequired;
    // An entry beyond the list has no line to make a row from, though its reply is recorded.
    // SetList must have been called before the run, as lines_ starts out null.
    if (entry >= lines_->Count()) return;
    worker_.Post([row = PlainMailRow(*lines_, entry, reply)](TRunListener& listener) { listener.RunResult(row); });
  }
  void SetList(const TStringList& lines, std::size_t total) {
    lines_ = &lines;
    total_ = total;
  }
  const TPlainRunTold& Told() const { return told_; }

private:
  static constexpr std::string_view kFailedPrefix = "Failed: ";
  TSendWorker& worker_;
  const TStringList* lines_ = nullptr;
  std::size_t total_ = 0;
  TPlainRunTold told_;
  bool loginAsked_ = false;  // the mail that failed was refused for want of a login
};

// The campaign's reports: the delivered count in the counter, every outcome in the results.
class TSendWorker::CampaignReport : public TCampaignReport {
public:
  explicit CampaignReport(TSendWorker& worker) : worker_(worker) {}
  void ShowProgress(const TCampaignCounts& counts) override {
    // A report that changes none of these three figures is dropped before it costs a lock or an
    // event.
    if (counts.Settled() == shown_.Settled() && counts.delivered == shown_.delivered && counts.mails == shown_.mails)
      return;
    shown_ = counts;
    worker_.settled_.store(counts.Settled());
    worker_.PostProgress([counts, &settled = worker_.settled_](TRunListener& listener) {
      // The counter shows delivered mails, but the lag and the progress are reckoned in settled
      // ones.
      listener.RunSentCount(QString::number(counts.delivered), settled.load() - counts.Settled());
      listener.RunProgress(counts.Settled(), counts.mails, counts.earlier);
    });
  }
  void ShowRetryWait(std::size_t lines, TCampaignClock::Duration wait) override {
    worker_.Post([&worker = worker_, lines, wait](TRunListener& listener) {
      worker.ShowProgress();  // the figures before the wait, so that any after it are news
      listener.RunRetryWait(lines, wait);
    });
  }
  void ShowNotice(const std::string& text) override {
    worker_.Post([text = Text(text)](TRunListener& listener) { listener.RunNotice(text); });
  }
  void ShowOutcome(std::size_t lineNumber, const std::vector<std::string>& recipients, std::string_view status,
                   const TSmtpReply& reply) override {
    loginAsked_ = loginAsked_ || reply.code == kAuthenticationRequired;
    if (std::optional<TResultRow> row = CampaignRow(lineNumber, recipients, status, reply))
      worker_.Post([row = std::move(*row)](TRunListener& listener) { listener.RunResult(row); });
  }
  bool LoginAsked() const { return loginAsked_; }

private:
  TSendWorker& worker_;
  TCampaignCounts shown_;
  bool loginAsked_ = false;  // a line was refused for want of a login
};

TSendWorker::TSendWorker(TIdSMTP& smtp, TSendJob job, QObject& context, TRunListener& listener)
    : smtp_(smtp), job_(std::move(job)), context_(context), listener_(listener) {
  progressTimer_.setSingleShot(true);
  // The timer belongs to the thread that constructs the worker, so that has to be the window's
  // thread; the slot then runs there too.
  QObject::connect(&progressTimer_, &QTimer::timeout, [this] { ShowProgressWhenDue(); });
}

TSendWorker::~TSendWorker() {
  // A run inside PostAndWait needs the window's thread to handle events before it can end, so the
  // worker is to be destroyed after RunFinished has come.
  if (thread_.joinable()) thread_.join();
}

// To be called once: assigning over a thread that is still joinable ends the program.
void TSendWorker::Start() { thread_ = std::thread([this] { Run(); }); }

template <typename Call>
void TSendWorker::Post(Call call) {
  QMetaObject::invokeMethod(&context_, [&listener = listener_, call = std::move(call)] { call(listener); },
                            Qt::QueuedConnection);
}

template <typename Call>
void TSendWorker::PostAndWait(Call call) {
  // Only for the worker's thread. Called on the window's own thread, a blocking queued call would
  // wait for itself forever.
  QMetaObject::invokeMethod(&context_, [this, call = std::move(call)] {
    ShowProgress();
    call(listener_);
  }, Qt::BlockingQueuedConnection);
}

void TSendWorker::PostProgress(ProgressCall call) {
  {
    const std::lock_guard<std::mutex> lock(progressMutex_);
    // A filled slot means an event or the timer is already on its way to show it, so replacing the
    // call is enough. Fifty reports within one frame thus queue one event, and the fiftieth is the
    // one shown.
    const bool waiting = static_cast<bool>(progress_);
    progress_ = std::move(call);
    if (waiting) return;
  }
  QMetaObject::invokeMethod(&context_, [this] { ShowProgressWhenDue(); }, Qt::QueuedConnection);
}

void TSendWorker::ShowProgressWhenDue() {
  // If the last showing was 10 ms ago, 6 ms remain and the timer is set for them. The wait is
  // rounded up to whole milliseconds so as not to wake before the frame is due; waking early would
  // merely set the timer again.
  const auto wait = progressShown_ + kFrame - std::chrono::steady_clock::now();
  if (wait > std::chrono::steady_clock::duration::zero()) {
    if (!progressTimer_.isActive())
      progressTimer_.start(std::chrono::ceil<std::chrono::milliseconds>(wait));
    return;
  }
  ShowProgress();
}

void TSendWorker::ShowProgress() {
  ProgressCall latest;
  {
    const std::lock_guard<std::mutex> lock(progressMutex_);
    // Emptying the slot makes the next PostProgress queue a new event. The call itself is made
    // after the lock is released, so a slow listener does not hold up the run.
    latest = std::exchange(progress_, nullptr);
  }
  // A box, a retry wait or the run's end may have shown the call already; the event or timer that
  // comes later then finds nothing to do.
  if (!latest) return;
  progressShown_ = std::chrono::steady_clock::now();
  latest(listener_);
}

void TSendWorker::Run() {
  // Must come before either path, since both read the address lines from the input.
  if (job_.addressText) job_.input.addressLines = MemoTextLines(*job_.addressText);
  smtp_.OnSecurityWarning = [this](const std::string& text) {
    Post([text = Text(text)](TRunListener& listener) { listener.RunNotice(text); });
  };
  const TRunEnd end = job_.delivery.Campaign() ? RunCampaign() : RunPlain();
  // The handler captures this worker, while the client is only borrowed and may be used after it.
  smtp_.OnSecurityWarning = nullptr;
  // Posted last from this thread, so the queued rows and notices reach the listener before the end
  // does.
  Post([this, end](TRunListener& listener) {
    ShowProgress();  // the last figures, before the end is told
    listener.RunFinished(end);
  });
}

TRunEnd TSendWorker::RunPlain() {
  PlainReport report(*this);
  const std::size_t total = MailCount(job_.input.addressLines);
  report.SetList(job_.input.addressLines, total);
  const SendRunResult result = RunSend(smtp_, job_.imageExtensions, job_.input, report, &stop_);
  Post([rows = PlainRunRows(job_.input.addressLines, result, report.Told())](TRunListener& listener) {
    for (const TResultRow& row : rows) listener.RunResult(row);
  });
  TRunEnd end;
  end.started = result.outcome != SendRunOutcome::BadInput;
  end.stopped = result.outcome == SendRunOutcome::Stopped;
  // Bad input counts as failed without having started; a stop counts as started and not failed.
  end.failed = result.outcome != SendRunOutcome::AllSent && !end.stopped;
  end.delivered = result.sent;
  end.total = total;
  return end;
}

TRunEnd TSendWorker::RunCampaign() {
  CampaignReport report(*this);
  TRunEnd end;
  try {
    const TCampaignResult result =
        RunWindowCampaign(smtp_, job_.input, job_.delivery, stop_, report);
    // The relay is put in front unless the failure already names it: "timed out" from relay "mx1"
    // becomes "mx1: timed out", while "mx1 timed out" stays as it is.
    const std::string failure =
        result.failure.empty() || result.relay.empty() || result.failure.find(result.relay) != std::string::npos
            ? result.failure
            : result.relay + ": " + result.failure;
    if (const std::string text = WithLoginAdvice(failure, report.LoginAsked()); !text.empty())
      PostAndWait([text = Text(text)](TRunListener& listener) { listener.RunWarningBox(text); });
    // Reached only when the campaign returned a result. An exception skips these lines, leaving
    // started false and the counts 0, and is told in an error box instead of a warning box.
    end.started = true;
    end.stopped = result.end == TCampaignEnd::Stopped;
    end.failed = result.end == TCampaignEnd::Failed;
    end.delivered = result.counts.delivered;
    end.total = result.counts.mails;
  } catch (const std::exception& refusal) {
    end.failed = true;
    PostAndWait([text = Text(refusal.what())](TRunListener& listener) { listener.RunErrorBox(text); });
  }
  return end;
}
