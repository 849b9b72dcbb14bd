#pragma once
// The campaign run: the message to every address line, going on past refusals, retrying what was
// deferred, reconnecting, keeping to a rate, journaling each outcome and resuming an earlier run.
// It is Qt-free and knows no shell: the headless command drives it today, the window can later.
//
// The per-line loop lives here; the connection (TCampaignConnection) does the transactions, and
// each transaction's result is a value (TTransactionOutcome), so the loop never sees a socket.
#include <cstddef>
#include <optional>
#include <queue>
#include <string>
#include <vector>

#include "app/AddressList.h"
#include "app/CampaignClock.h"
#include "app/CampaignConnection.h"
#include "app/CampaignSettings.h"
#include "app/RateLimiter.h"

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
  std::size_t earlier = 0;    // of the above, settled by the earlier run a resumed run goes on with
  std::size_t transactions = 0;  // mail transactions this run started
  std::size_t Settled() const { return delivered + refused + deferred + uncertain; }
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
};

class TCampaign {
public:
  TCampaign(TCampaignConnection& connection, TIdMessage& message, const TAddressList& addressLines,
            TCampaignSettings settings, TCampaignClock& clock, TStopSwitch& stop, TCampaignReport& report);

  // Rows go to `journal` (none: no journal) as outcomes are known.
  void SetJournal(TJournal* journal) { journal_ = journal; }
  // Lines and recipients that `earlier` settled are not sent again (see TJournalState).
  void SetEarlierRun(const TJournalState* earlier) { earlier_ = earlier; }

  // Runs the whole campaign and closes the connection (Quit) at the end.
  TCampaignResult Run();

private:
  // A line on its way: the recipients still to reach, the retries it had, its worst outcome so far.
  // Only lines waiting for a retry are held; the list itself is read as the run goes.
  struct Work {
    std::size_t index = 0;  // in the address lines, from 0
    std::string line;       // its text, which the message's To header shows
    std::vector<std::string> pending;
    int retry = 0;
    bool resentAfterLoss = false;
    TDeliveryStatus worst = TDeliveryStatus::Delivered;
    TCampaignClock::TimePoint due{};
  };
  struct LaterFirst {
    bool operator()(const Work& a, const Work& b) const { return a.due > b.due; }
  };

  void MainPass();
  void RetryPass();
  std::size_t MailCount() const;
  std::optional<Work> Prepare(std::size_t index, std::string_view line);
  void Attempt(Work work);
  TTransactionOutcome SendOnce(Work& work);
  // Records the outcome and sorts its recipients; true when the mail is to go out again at once.
  bool Settle(Work& work, const TTransactionOutcome& outcome);
  void Finish(const Work& work, TDeliveryStatus status);
  void Defer(Work work);
  bool EnsureOpen();
  void AfterTransaction(const TTransactionOutcome& outcome);
  void Fail(std::string failure);
  void Record(const Work& work, const std::vector<std::string>& recipients, std::string_view status,
              const TSmtpReply& reply);
  bool MayGoOn() const;
  void Count(TDeliveryStatus status, int change);

  TCampaignConnection& connection_;
  TIdMessage& message_;
  const TAddressList& addressLines_;
  TCampaignSettings settings_;
  TCampaignClock& clock_;
  TStopSwitch& stop_;
  TCampaignReport& report_;
  TJournal* journal_ = nullptr;
  const TJournalState* earlier_ = nullptr;
  std::optional<TRateLimiter> limiter_;

  std::priority_queue<Work, std::vector<Work>, LaterFirst> retries_;
  TCampaignCounts counts_;
  std::size_t mailsOnConnection_ = 0;
  bool pauseBeforeConnect_ = false;  // the server said 421: give it a moment before the next connection
  std::optional<std::string> failure_;
};
