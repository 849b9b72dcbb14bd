#include "app/mailbox/BounceReader.h"

#include <openssl/evp.h>

#include <algorithm>

#include "app/mailbox/IncomingMail.h"

std::string ReportId(const TIncomingMail& mail, std::string_view bytes) {
  if (!mail.messageId.empty()) return "<" + mail.messageId + ">";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id = "sha256:";
  // High half of the byte first: 0x3f becomes "3f".
  for (unsigned int i = 0; i < length; ++i) (id += kHex[digest[i] >> 4]) += kHex[digest[i] & 15];
  return id;
}

TBounceReader::TBounceReader(TSuppressionStore& store, const TBounceReading& reading)
    : store_(store), reading_(reading), classifier_(store) {}

void TBounceReader::Count(const std::vector<TReportDecision>& decisions) {
  ++counts_.read;
  const auto any = [&](TReportClass kind) {
    return std::ranges::any_of(decisions, [kind](const TReportDecision& d) { return d.kind == kind; });
  };
  // Counts the message once, however many of its decisions are ours, while the loop below counts
  // decisions: a report on two hard-bounced addresses adds 1 here and 2 to hard.
  if (std::ranges::any_of(decisions, &TReportDecision::ours)) ++counts_.attributed;
  for (const TReportDecision& decision : decisions) {
    if (decision.kind == TReportClass::Hard) ++counts_.hard;
    if (decision.kind == TReportClass::Soft) ++counts_.soft;
    if (decision.kind == TReportClass::Complaint) ++counts_.complaints;
    if (decision.kind == TReportClass::Unsubscribe) ++counts_.unsubscribes;
  }
  // At most one of these three grows per message, and an automatic reply outranks an ignored one.
  // An empty decision list satisfies all_of and so counts as not ours.
  if (any(TReportClass::AutoReply)) ++counts_.autoReplies;
  else if (any(TReportClass::Ignored)) ++counts_.ignored;
  else if (std::ranges::all_of(decisions, [](const TReportDecision& d) { return d.kind == TReportClass::NotOurs; }))
    ++counts_.notOurs;
}

void TBounceReader::Commit(std::vector<Pending>& batch, std::vector<std::string>& committed,
                           std::chrono::system_clock::time_point now) {
  if (batch.empty()) return;
  std::vector<TScoreOutcome> outcomes;
  store_.InTransaction([&] {
    outcomes.clear();
    for (const Pending& message : batch)
      outcomes.push_back(ScoreReport(store_, message.reportId, message.decisions, reading_.rule, now));
  });
  for (const TScoreOutcome& outcome : outcomes) {
    if (outcome.repeated) ++counts_.repeated;
    counts_.suppressed += outcome.suppressed.size();
  }
  for (Pending& message : batch) {
    Count(message.decisions);
    committed.push_back(std::move(message.sourceId));
  }
  batch.clear();
}

// The messages are put aside once the whole mailbox is read, not a batch at a time: the mailbox is
// then opened for writing once, and a server that syncs its whole mailbox after each change (Dovecot
// on a large Maildir takes half a second a command) does so a few times rather than thrice a batch.
bool TBounceReader::Read(TMailboxSource& source, const DecisionSink& each, const StopCheck& stopRequested,
                         const std::function<std::chrono::system_clock::time_point()>& now) {
  std::vector<Pending> batch;
  std::vector<std::string> committed;
  bool whole = false;
  try {
    whole = ReadInto(source, batch, committed, each, stopRequested, now);
  } catch (...) {
    // The mailbox failed (a lost connection): what was decided is still committed, and the next
    // run only puts those messages aside.
    try {
      Commit(batch, committed, now());
      source.PutAsideAll(committed);
    } catch (const std::exception&) {
      // The first failure is the one to report.
    }
    throw;
  }
  Commit(batch, committed, now());
  source.PutAsideAll(committed);
  return whole;
}

bool TBounceReader::ReadInto(TMailboxSource& source, std::vector<Pending>& batch, std::vector<std::string>& committed,
                             const DecisionSink& each, const StopCheck& stopRequested,
                             const std::function<std::chrono::system_clock::time_point()>& now) {
  const auto stopped = [&] { return stopRequested && stopRequested(); };
  if (stopped()) return false;
  for (const std::string& id : source.MessageIds()) {
    if (stopped()) return false;
    const std::optional<std::string> fetched = source.Fetch(id);
    if (!fetched) {
      ++counts_.gone;
      continue;
    }
    const std::string& bytes = *fetched;
    const TIncomingMail mail = ReadIncomingMail(bytes);
    std::string reportId = ReportId(mail, bytes);
    std::vector<TReportDecision> decisions = classifier_.Classify(mail, reportId);
    for (const TReportDecision& decision : decisions) each(id, decision);
    // A message not of ours leaves no trace in the store, and stays where it is; one of ours is
    // counted once its decisions are stored.
    if (reading_.dryRun || !std::ranges::any_of(decisions, &TReportDecision::ours)) {
      Count(decisions);
      continue;
    }
    batch.push_back({id, std::move(reportId), std::move(decisions)});
    if (batch.size() == BatchSize) Commit(batch, committed, now());
  }
  return true;
}
