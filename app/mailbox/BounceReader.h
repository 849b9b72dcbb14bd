#pragma once
// Reads a mailbox into the suppression store: each message fetched (unmarked), read with GMime and
// classified; the decisions of up to BatchSize messages committed to the store in one transaction
// together with the notes that they were read, and once the reading ends those traced to Corvane's
// mail, all committed by then, put aside together. A run that stops anywhere (a lost connection, a
// signal) has lost no committed decision, and the next run counts none twice: a report read before
// is only put aside.
#include <chrono>
#include <functional>
#include <string>

#include "app/mailbox/BounceScore.h"
#include "app/mailbox/MailboxSource.h"
#include "app/mailbox/ReportClassifier.h"

struct TBounceCounts {
  std::size_t read = 0;          // messages
  std::size_t attributed = 0;    // messages traced to Corvane's mail
  std::size_t hard = 0;          // decisions
  std::size_t soft = 0;
  std::size_t complaints = 0;
  std::size_t unsubscribes = 0;
  std::size_t autoReplies = 0;   // messages
  std::size_t ignored = 0;       // messages of ours that ask nothing
  std::size_t notOurs = 0;       // messages
  std::size_t repeated = 0;      // messages read by an earlier run: nothing counted again
  std::size_t gone = 0;          // listed, but moved or deleted by another client before read
  std::size_t suppressed = 0;    // addresses the store now suppresses because of this run
};

struct TBounceReading {
  TSoftBounceRule rule;
  bool dryRun = false;  // decide and tell, but change nothing: no store write, nothing put aside
};

class TBounceReader {
public:
  // Messages a transaction: one commit (and its sync to disk) a message would cost more than the
  // rest of the work; a batch that fails to commit leaves all its messages where they were.
  static constexpr std::size_t BatchSize = 200;

  // Each decision as it is made, with the source's id of its message.
  using DecisionSink = std::function<void(const std::string& sourceId, const TReportDecision&)>;

  TBounceReader(TSuppressionStore& store, const TBounceReading& reading);

  // Asked before each message: once it says yes, what was decided is committed and put aside, and
  // the reading ends there (a signal to `corvane bounces`).
  using StopCheck = std::function<bool()>;

  // Goes through every message of `source`, false when a stop was asked for first. The counts are
  // of what is settled: a message of ours once the store has its decisions, so when the store
  // fails they leave out what it did not take (those messages stay in the mailbox, to be read
  // again); they stay readable when it fails.
  bool Read(TMailboxSource& source, const DecisionSink& each, const StopCheck& stopRequested = {},
            const std::function<std::chrono::system_clock::time_point()>& now = std::chrono::system_clock::now);
  const TBounceCounts& Counts() const { return counts_; }

private:
  struct Pending {
    std::string sourceId;
    std::string reportId;
    std::vector<TReportDecision> decisions;
  };

  void Count(const std::vector<TReportDecision>& decisions);
  bool ReadInto(TMailboxSource& source, std::vector<Pending>& batch, std::vector<std::string>& committed,
                const DecisionSink& each, const StopCheck& stopRequested,
                const std::function<std::chrono::system_clock::time_point()>& now);
  // Commits the decisions of `batch` and adds its messages to `committed`.
  void Commit(std::vector<Pending>& batch, std::vector<std::string>& committed, std::chrono::system_clock::time_point now);

  TSuppressionStore& store_;
  TBounceReading reading_;
  TReportClassifier classifier_;
  TBounceCounts counts_;
};

// A message's key in the store: its Message-ID, or for one without, "sha256:" and its digest.
std::string ReportId(const TIncomingMail& mail, std::string_view bytes);
