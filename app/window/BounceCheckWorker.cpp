/*
 * Reads the mailbox on a second thread and posts the results to the window's thread. Start
 * launches Run, which lets Read open the store and then the mailbox, and posts the end after the
 * last decision. The two threads share the atomic stop flag, looked at before each listing or
 * fetch; the destructor sets it and joins, so the thread does not outlive the members it uses.
 */
#include "app/window/BounceCheckWorker.h"

#include <QMetaObject>
#include <QObject>
#include <optional>

#include "app/input/Secret.h"
#include "platform/Exception.h"

namespace {

// Its own type lets Read tell a requested stop from a failure.
class EStopped : public Exception {
public:
  EStopped() : Exception("stopped") {}
};

// The mailbox, refusing to list or fetch once a stop is asked for. Putting aside and closing go on:
// the messages whose decisions are committed are put aside all the same, and POP3 deletes them
// only at its QUIT.
class StoppableMailbox : public TMailboxSource {
public:
  StoppableMailbox(TMailboxSource& source, const std::atomic<bool>& stop) : source_(source), stop_(stop) {}
  std::vector<std::string> MessageIds() override {
    Check();
    return source_.MessageIds();
  }
  std::optional<std::string> Fetch(const std::string& id) override {
    Check();
    return source_.Fetch(id);
  }
  void PutAside(const std::string& id) override { source_.PutAside(id); }
  void PutAsideAll(const std::vector<std::string>& ids) override { source_.PutAsideAll(ids); }
  void Close() override { source_.Close(); }

private:
  void Check() const {
    if (stop_.load()) throw EStopped();
  }
  TMailboxSource& source_;
  const std::atomic<bool>& stop_;
};

}  // namespace

TBounceCheckWorker::TBounceCheckWorker(TBounceCheckJob job, QObject& context, TBounceCheckListener& listener)
    : job_(std::move(job)), context_(context), listener_(listener) {}

TBounceCheckWorker::~TBounceCheckWorker() {
  Stop();
  if (thread_.joinable()) thread_.join();
}

void TBounceCheckWorker::Start() { thread_ = std::thread([this] { Run(); }); }

void TBounceCheckWorker::Run() {
  TBounceCheckEnd end = Read();
  WipeString(job_.login.password);  // when the store failed before the login
  WipeString(job_.login.oauthToken);
  // The capture binds the listener itself rather than this, since the worker may be gone by the
  // time the queued call runs.
  QMetaObject::invokeMethod(&context_, [&listener = listener_, end = std::move(end)] { listener.CheckFinished(end); },
                            Qt::QueuedConnection);
}

TBounceCheckEnd TBounceCheckWorker::Read() {
  TBounceCheckEnd end;
  // The store and the reader stand outside the try so that the counts can be read after a failure;
  // the store comes first and so is destroyed last.
  std::optional<TSuppressionStore> store;
  std::optional<TBounceReader> reader;
  const auto each = [this](const std::string& id, const TReportDecision& decision) {
    QMetaObject::invokeMethod(
        &context_, [&listener = listener_, id, decision] { listener.CheckDecision(id, decision); },
        Qt::QueuedConnection);
  };
  try {
    store.emplace(job_.storePath);
    const std::unique_ptr<TMailboxSource> source = OpenMailbox(job_.kind, job_.location, job_.login);
    reader.emplace(*store, job_.reading);
    StoppableMailbox stoppable(*source, stop_);
    try {
      reader->Read(stoppable, each);
    } catch (const EStopped&) {
      end.stopped = true;
    }
    // Reached after a stop too, because the inner catch has absorbed it.
    source->Close();
  } catch (const std::exception& failure) {
    end.failure = failure.what();
  }
  if (reader) end.counts = reader->Counts();
  return end;
}
