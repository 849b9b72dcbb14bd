#pragma once
// A reading of the mailbox into the suppression store on a thread of its own, so that the window
// stays responsive while a server is slow: each decision and the end reach the window's thread as
// queued calls. A stop ends the reading between messages; what was decided is committed either way.
#include <atomic>
#include <string>
#include <thread>

#include "app/mailbox/BounceReader.h"
#include "app/mailbox/OpenMailbox.h"

class QObject;

struct TBounceCheckJob {
  TMailboxKind kind = TMailboxKind::Imap;
  std::string location;          // as OpenMailbox takes it
  TRemoteMailboxSettings login;  // IMAP and POP3; its secrets are wiped once used
  std::string storePath;
  TBounceReading reading;
};

// How a reading ended.
struct TBounceCheckEnd {
  TBounceCounts counts;  // so far, also when it ended early
  bool stopped = false;
  std::string failure;   // why it ended early (the mailbox or the store); empty when it did not
};

// What the window hears; every call comes on the window's thread.
class TBounceCheckListener {
public:
  virtual ~TBounceCheckListener() = default;
  // `sourceId` is the mailbox's name of the message the decision is about.
  virtual void CheckDecision(const std::string& sourceId, const TReportDecision& decision) = 0;
  virtual void CheckFinished(const TBounceCheckEnd& end) = 0;
};

class TBounceCheckWorker {
public:
  // `context` is an object of the window's thread through which the calls are queued; calls still
  // queued when it goes are dropped with it. `listener` lives as long as `context`.
  TBounceCheckWorker(TBounceCheckJob job, QObject& context, TBounceCheckListener& listener);
  ~TBounceCheckWorker();  // stops the reading and waits for the thread
  TBounceCheckWorker(const TBounceCheckWorker&) = delete;
  TBounceCheckWorker& operator=(const TBounceCheckWorker&) = delete;

  void Start();
  // The message being read is finished; no other is fetched.
  void Stop() noexcept { stop_.store(true); }

private:
  void Run();
  TBounceCheckEnd Read();

  TBounceCheckJob job_;
  QObject& context_;
  TBounceCheckListener& listener_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};
