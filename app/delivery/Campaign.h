#pragma once
// The campaign run: the message to every address line, going on past refusals, retrying what was
// deferred, reconnecting, keeping to a rate, journaling each outcome and resuming an earlier run.
// It is Qt-free and knows no shell: the headless command drives it today, the window can later.
//
// The per-line loop lives here; the connection (TCampaignConnection) does the transactions, and
// each transaction's result is a value (TTransactionOutcome), so the loop never sees a socket.
// Each connection has a thread of its own that sends the lines the loop hands it, one at a time,
// holding the next so that its commands go out behind the final "." of the one it sends (or, when
// it streams whole mails, as many as its window holds, which go out ahead of their turn); counts,
// journal, retries and the rate are the run's, shared under one lock.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <queue>
#include <string>
#include <thread>
#include <vector>

#include "app/recipients/AddressList.h"
#include "app/delivery/CampaignClock.h"
#include "app/delivery/CampaignConnection.h"
#include "app/delivery/CampaignSettings.h"
#include "app/delivery/RateLimiter.h"
#include "app/suppression/Duplicates.h"
#include "message/IdEMailAddress.h"

class TIdMessage;
class TJournal;
class TJournalState;
class TStopSwitch;

// Mail counts, one per address line that yields recipients. A line counts as delivered when every
// recipient on it got the mail, else under the worst of its recipients' outcomes (uncertain, then
// deferred, then refused).
struct TCampaignCounts {
  std::size_t mails = 0;  // all such lines of the list
  std::size_t delivered = 0;
  std::size_t refused = 0;
  std::size_t deferred = 0;   // for good in this run, or (while it runs) waiting for a retry
  std::size_t uncertain = 0;
  std::size_t suppressed = 0;  // not sent to any of its recipients: the store suppresses them
  std::size_t duplicates = 0;  // not sent to any of its recipients: earlier lines hold them
  std::size_t earlier = 0;    // of the above, settled by the earlier run a resumed run goes on with
  std::size_t transactions = 0;  // mail transactions this run started
  std::size_t Settled() const { return delivered + refused + deferred + uncertain + suppressed + duplicates; }
  // Every line delivered, or left out as the run was asked to.
  bool AllDone() const { return delivered + suppressed + duplicates == mails; }
};

// Where the lines a relay took last ended up (a line retried on another relay counts there).
struct TRelayCounts {
  std::string relay;  // "host:port"
  std::size_t delivered = 0;
  std::size_t refused = 0;
  std::size_t deferred = 0;
  std::size_t uncertain = 0;
};

class TCampaignReport {
public:
  virtual ~TCampaignReport() = default;
  // After each line's outcome, and on the way through an earlier run's lines.
  virtual void ShowProgress(const TCampaignCounts& counts) = 0;
  // A relay that did not answer, a connection lost, a pause: things the operator may want to see.
  virtual void ShowNotice(const std::string& text) = 0;
  // Each outcome as the journal gets it (line number from 1), journal or not: the window lists them.
  virtual void ShowOutcome(std::size_t /*lineNumber*/, const std::vector<std::string>& /*recipients*/,
                           std::string_view /*status*/, const TSmtpReply& /*reply*/) {}
  // The run waits `wait` before the next retry, with `lines` lines waiting to be retried.
  virtual void ShowRetryWait(std::size_t /*lines*/, TCampaignClock::Duration /*wait*/) {}
};

enum class TCampaignEnd {
  Finished,  // every line was tried as long as the settings allow
  Stopped,   // a stop was requested
  Failed,    // it could not go on: no relay answered, or (without keep-going) a line failed
};

struct TCampaignResult {
  TCampaignEnd end = TCampaignEnd::Finished;
  TCampaignCounts counts;
  std::string failure;  // why it could not go on
  std::string relay;    // "host:port" of the relay last used
  std::vector<TRelayCounts> relays;  // each relay that took a transaction, in the order they first did
};

class TCampaign {
public:
  TCampaign(TCampaignConnection& connection, TIdMessage& message, const TAddressList& addressLines,
            TCampaignSettings settings, TCampaignClock& clock, TStopSwitch& stop, TCampaignReport& report);

  // Rows go to `journal` (none: no journal) as outcomes are known.
  void SetJournal(TJournal* journal) { journal_ = journal; }
  // Lines and recipients that `earlier` settled are not sent again (see TJournalState).
  void SetEarlierRun(const TJournalState* earlier) { earlier_ = earlier; }
  // Makes each line's mail from the message (merge fields, Message-ID, ...) after its recipients
  // are set; `index` is the line's. None: every line gets the message as built.
  using ShapeMail = std::function<void(TIdMessage& message, std::size_t index)>;
  void SetMailShaper(ShapeMail shape) { shapeMail_ = std::move(shape); }

  // Another connection to send over at the same time, with a message of its own made as the first
  // one was: each connection takes the next line that is due. Before Run; at most
  // TStopSwitch::MaxSockets connections in all.
  void AddConnection(TCampaignConnection& connection, TIdMessage& message);

  // Passes a notice to the report, from whichever thread (the report hears one call at a time).
  void Notice(const std::string& text);

  // Runs the whole campaign and closes the connections (Quit) at the end.
  TCampaignResult Run();

private:
  // A recipient that cannot go into RCPT, and why.
  struct TInvalidRecipient {
    std::string address;
    std::string problem;
  };
  // A recipient the run leaves out (suppressed, a duplicate), and why.
  struct TSkippedRecipient {
    std::string address;
    TDeliveryStatus status;
    std::string why;
  };
  // A line on its way: the recipients still to reach, the retries it had, its worst outcome so far.
  // Only lines waiting for a retry are held; the list itself is read as the run goes.
  struct Work {
    std::size_t index = 0;  // in the address lines, from 0
    std::string line;       // its text, which the message's To header shows
    std::string from;       // its MAIL FROM; empty: the message's From
    std::vector<std::string> pending;
    int retry = 0;
    bool resentAfterLoss = false;
    bool rateTaken = false;  // its turn under --rate was taken when its commands went out ahead
    std::string messageId;  // kept from its first try, so that a receiver can tell a resend
    std::string relay;      // of its last transaction; empty before its first
    // Found before the first try, recorded when the line's turn comes (so the journal keeps the
    // list's order on one connection): recipients that cannot be an address, and those the earlier
    // run left in flight.
    std::vector<TInvalidRecipient> invalid;
    std::vector<TSkippedRecipient> skipped;
    std::vector<std::string> cutOff;
    TDeliveryStatus worst = TDeliveryStatus::Duplicate;  // the least of all: any outcome replaces it
    TCampaignClock::TimePoint due{};
  };
  struct LaterFirst {
    bool operator()(const Work& a, const Work& b) const { return a.due > b.due; }
  };

  // A connection with the message it sends, and the thread that sends over it.
  struct Lane {
    Lane(TCampaignConnection& c, TIdMessage& m, std::size_t s) : connection(c), message(m), slot(s) {}
    TCampaignConnection& connection;
    TIdMessage& message;
    std::size_t slot;  // its socket's place in the stop switch
    std::size_t mailsOnConnection = 0;
    bool pauseBeforeConnect = false;  // the server said 421: give it a moment before the next connection
    std::size_t window = 1;           // how many of its lines it can have out at once
    std::deque<Work> jobs;            // lines handed to it, in order
    bool running = false;             // it is sending one
    std::thread thread;
    std::size_t Load() const { return jobs.size() + (running ? 1 : 0); }
  };
  using Lock = std::unique_lock<std::mutex>;

  void MainPass();
  void RetryPass();
  std::size_t MailCount() const;
  std::optional<Work> Prepare(std::size_t index, std::string_view line);
  std::optional<TSkippedRecipient> Skipped(std::size_t index, const std::string& address);
  // Hands the line to a connection that is free, waiting for one; with one connection, sends it now.
  void Dispatch(Work work);
  void Serve(Lane& lane);
  void StartLanes();
  void StopLanes();
  Lane* FreeLane();
  void RecordPrepared(Work& work);
  std::optional<TMailEnvelope> NextRecipients(Lane& lane);
  std::optional<TCampaignConnection::LineAhead> LineAhead(Lane& lane, std::size_t place);
  bool AllIdle() const;
  bool AnyIdle() const;
  void CloseIdleConnections();
  void Attempt(Lane& lane, Work work);
  TTransactionOutcome SendOnce(Lane& lane, Work& work);
  void ShapeFor(TIdMessage& message, Work& work);
  // Records the outcome and sorts its recipients; true when the mail is to go out again at once.
  bool Settle(Work& work, const TTransactionOutcome& outcome);
  void Finish(const Work& work, TDeliveryStatus status);
  void Defer(Work work);
  bool EnsureOpen(Lane& lane);
  void Close(Lane& lane);
  void AfterTransaction(Lane& lane, const TTransactionOutcome& outcome);
  void Fail(std::string failure);
  void Record(const Work& work, const std::vector<std::string>& recipients, std::string_view status,
              const TSmtpReply& reply);
  bool MayGoOn() const;
  void Count(TDeliveryStatus status, int change);
  void CountForRelay(const std::string& relay, TDeliveryStatus status);

  // Read only while the run goes.
  const TAddressList& addressLines_;
  TCampaignSettings settings_;
  TCampaignClock& clock_;
  TStopSwitch& stop_;
  const TJournalState* earlier_ = nullptr;
  ShapeMail shapeMail_;
  std::vector<std::unique_ptr<Lane>> lanes_;
  TIdEMailAddressList lineRecipients_;  // the loop's own, to read a line's recipients
  TFirstLines firstLines_;              // the loop's own, with skipDuplicates

  // Shared by the connections' threads: taken under mutex_.
  std::mutex mutex_;
  std::condition_variable laneIdle_;
  std::condition_variable jobReady_;
  bool closing_ = false;
  TCampaignReport& report_;
  TJournal* journal_ = nullptr;
  std::optional<TRateLimiter> limiter_;
  std::priority_queue<Work, std::vector<Work>, LaterFirst> retries_;
  TCampaignCounts counts_;
  std::optional<std::string> failure_;
  std::atomic<bool> failed_{false};
  std::string lastRelay_;
  std::vector<TRelayCounts> relayCounts_;
};
