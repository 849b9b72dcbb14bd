/*
 * Takes one message through the address list in two passes: the first prepares and attempts each
 * line as it is read, the second drains a queue of deferred lines in order of their due time.
 * Prepare sorts out recipients that need no sending, and Attempt then repeats SendOnce,
 * AfterTransaction and Settle until the line is finished or deferred. The passes share the counts,
 * the connection and the first failure; once a failure is set or a stop is requested, what is left
 * winds down without being sent.
 */
#include "app/Campaign.h"

#include <algorithm>
#include <exception>

#include "app/Journal.h"
#include "app/JournalState.h"
#include "app/StopSwitch.h"
#include "message/IdMessage.h"

namespace {

// A wait longer than this is not spent holding a connection the server would drop anyway.
constexpr std::chrono::seconds kIdleConnectionLimit{30};

constexpr std::string_view SEndedInFlight = "the earlier run ended between the final \".\" and its reply";

// The order of the enumerators is the ranking, so reordering TDeliveryStatus would change how
// mixed lines are counted. A line with one refused and one deferred recipient comes out as
// deferred.
TDeliveryStatus Worse(TDeliveryStatus a, TDeliveryStatus b) { return std::max(a, b); }

// True when the connection broke without the server announcing it and no recipient is uncertain or
// was deferred by a reply of the server's own. A refused recipient does not stand in the way: one
// refused with 550 and one deferred with code 0 still give true.
bool LostOnly(const TTransactionOutcome& outcome) {
  if (!outcome.connectionLost || outcome.serviceClosing) return false;
  return std::none_of(outcome.recipients.begin(), outcome.recipients.end(), [](const TRecipientOutcome& r) {
    return r.status == TDeliveryStatus::Uncertain || (r.status == TDeliveryStatus::Deferred && r.reply.code != 0);
  });
}

// Code 550, enhanced "5.1.1" and text "No such user" give "550 5.1.1 No such user"; a reply with
// code 0 and no enhanced code shows its text alone.
std::string ReplyText(const TSmtpReply& reply) {
  std::string text;
  if (reply.code != 0) text += std::to_string(reply.code) + " ";
  if (!reply.enhanced.empty()) text += reply.enhanced + " ";
  return text + reply.text;
}

}  // namespace

TCampaign::TCampaign(TCampaignConnection& connection, TIdMessage& message, const TAddressList& addressLines,
                     TCampaignSettings settings, TCampaignClock& clock, TStopSwitch& stop, TCampaignReport& report)
    : connection_(connection), message_(message), addressLines_(addressLines), settings_(std::move(settings)),
      clock_(clock), stop_(stop), report_(report) {}

TCampaignResult TCampaign::Run() {
  counts_ = {};
  counts_.mails = MailCount();
  if (settings_.ratePerSecond > 0) limiter_.emplace(settings_.ratePerSecond, clock_);
  try {
    MainPass();
    RetryPass();
  } catch (const std::exception& failure) {  // the journal could not be written: nothing more can be recorded
    Fail(failure.what());
    // Lines still queued are already counted as deferred. Each is moved to its final status, so
    // one that also has an uncertain recipient ends under uncertain.
    while (!retries_.empty()) {
      Count(TDeliveryStatus::Deferred, -1);
      Count(Worse(retries_.top().worst, TDeliveryStatus::Deferred), +1);
      retries_.pop();
    }
  }
  if (connection_.IsOpen()) connection_.Close();
  stop_.WatchSocket(-1);
  report_.ShowProgress(counts_);

  TCampaignResult result;
  // A stop outranks a failure: a run that had both ends as Stopped, with the failure's text still
  // in the result.
  result.end = stop_.Requested() ? TCampaignEnd::Stopped : failure_ ? TCampaignEnd::Failed : TCampaignEnd::Finished;
  result.counts = counts_;
  result.failure = failure_.value_or("");
  result.relay = connection_.RelayName();
  return result;
}

// As SendRun's MailCount: a line that yields no recipient is no mail.
std::size_t TCampaign::MailCount() const {
  // Parsed the same way as in Prepare, so that the total agrees with the lines taken up later; the
  // scratch list leaves the message's own recipients alone.
  TIdEMailAddressList recipients;
  std::size_t count = 0;
  addressLines_.ForEach([&](std::size_t, std::string_view line) {
    recipients.SetAddressesText(line);
    if (recipients.Count() != 0) ++count;
    return true;
  });
  return count;
}

void TCampaign::MainPass() {
  addressLines_.ForEach([this](std::size_t index, std::string_view line) {
    if (!MayGoOn()) return false;
    std::optional<Work> work = Prepare(index, line);
    if (!work) return true;
    // With nobody left to reach, the line is settled without taking a rate slot or opening a
    // connection.
    if (work->pending.empty()) Finish(*work, work->worst);
    else Attempt(std::move(*work));
    return true;
  });
}

void TCampaign::RetryPass() {
  while (!retries_.empty()) {
    Work work = retries_.top();
    retries_.pop();
    // Takes back the count Defer made while the line waited; Finish or another Defer counts it
    // anew. Without this the line would be counted twice.
    Count(TDeliveryStatus::Deferred, -1);
    // A line due in 45 seconds closes the connection first, one due in 20 keeps it. Attempt opens
    // a new one when it is needed.
    if (MayGoOn() && work.due - clock_.Now() > kIdleConnectionLimit && connection_.IsOpen()) {
      connection_.Close();
      stop_.WatchSocket(-1);
    }
    if (MayGoOn()) clock_.SleepUntil(work.due, stop_);
    // After a stop or a failure the loop still runs until the queue is empty, so that every
    // waiting line gets a final count.
    if (MayGoOn()) Attempt(std::move(work));
    else Finish(work, Worse(work.worst, TDeliveryStatus::Deferred));
  }
}

std::optional<TCampaign::Work> TCampaign::Prepare(std::size_t index, std::string_view line) {
  TIdEMailAddressList& recipients = message_.Recipients();
  recipients.SetAddressesText(line);
  if (recipients.Count() == 0) return std::nullopt;  // a blank line is no mail
  Work work;
  work.index = index;
  work.line = line;
  bool settledEarlier = false;
  std::vector<std::string> invalid;
  std::vector<std::string> cutOff;  // in flight when the earlier run ended, and not to be sent again
  for (std::size_t i = 0; i < recipients.Count(); ++i) {
    const std::string& address = recipients[i].Address;
    // The journal numbers lines from 1, the address list from 0. Without an earlier run nothing is
    // settled and each recipient is looked at afresh.
    const std::optional<TDeliveryStatus> before = earlier_ ? earlier_->StatusOf(index + 1, address) : std::nullopt;
    // Recipients delivered or refused earlier are left alone, deferred ones are tried again, and
    // uncertain ones only when the settings accept that a mail may arrive twice.
    const bool again = !before || *before == TDeliveryStatus::Deferred ||
                       (*before == TDeliveryStatus::Uncertain && settings_.resendUncertain);
    if (!again) {
      work.worst = Worse(work.worst, *before);
      settledEarlier = true;
      if (earlier_->EndedInFlight(index + 1, address)) cutOff.push_back(address);
    } else if (settings_.keepGoing && !settings_.canBeAddress(address)) {
      invalid.push_back(address);
    } else {
      work.pending.push_back(address);
    }
  }
  if (!cutOff.empty()) Record(work, cutOff, StatusName(TDeliveryStatus::Uncertain), FailureReply(SEndedInFlight));
  if (!invalid.empty()) {
    Record(work, invalid, StatusName(TDeliveryStatus::Refused), {0, {}, std::string(SNotAnAddress)});
    work.worst = Worse(work.worst, TDeliveryStatus::Refused);
  }
  // Counts only lines the earlier run settled completely; a line that gets a new refusal here is
  // this run's work.
  if (work.pending.empty() && settledEarlier && invalid.empty()) ++counts_.earlier;
  return work;
}

void TCampaign::Attempt(Work work) {
  for (;;) {
    // Each transaction takes a slot, an immediate resend included, so resending does not exceed
    // the rate.
    if (limiter_) clock_.SleepUntil(limiter_->Take(), stop_);
    if (!MayGoOn() || !EnsureOpen()) {
      // Not tried in this run; one that was tried before stays deferred.
      if (work.retry > 0 || work.resentAfterLoss) Finish(work, Worse(work.worst, TDeliveryStatus::Deferred));
      return;
    }
    TTransactionOutcome outcome;
    try {
      outcome = SendOnce(work);
    } catch (const std::exception& failure) {
      Record(work, work.pending, StatusName(TDeliveryStatus::Deferred), FailureReply(failure.what()));
      Finish(work, Worse(work.worst, TDeliveryStatus::Deferred));
      Fail(failure.what());
      return;
    }
    AfterTransaction(outcome);
    if (!Settle(work, outcome)) return;
  }
}

TTransactionOutcome TCampaign::SendOnce(Work& work) {
  // Set again for each transaction, because other lines may have replaced the message's recipients
  // since this one was prepared.
  message_.Recipients().SetAddressesText(work.line);  // the header names the whole line
  return connection_.Send(message_, work.pending, [&](const std::vector<std::string>& accepted) {
    // This row is written while the transaction is under way; Settle adds the final outcome once
    // Send has returned.
    Record(work, accepted, SendingStatus, {});
  });
}

// Has to run before Settle's answer is acted on: a resend goes straight back to EnsureOpen, which
// must find the connection's state and the pause up to date.
void TCampaign::AfterTransaction(const TTransactionOutcome& outcome) {
  ++counts_.transactions;
  if (outcome.connectionLost) {
    stop_.WatchSocket(-1);
    pauseBeforeConnect_ = outcome.serviceClosing;
    return;
  }
  // With a limit of 50, the 50th mail that reached its data closes the connection, and the next
  // attempt opens another. Transactions that ended before the data do not count, and 0 means no
  // limit.
  if (outcome.reachedData && settings_.maxPerConnection != 0 && ++mailsOnConnection_ >= settings_.maxPerConnection) {
    connection_.Close();
    stop_.WatchSocket(-1);
  }
}

bool TCampaign::Settle(Work& work, const TTransactionOutcome& outcome) {
  // A connection lost before the end of the data took nothing: the mail goes again at once on a
  // new connection, once, and is not an outcome of its own.
  const bool resendNow = settings_.keepGoing && !work.resentAfterLoss && !stop_.Requested() && LostOnly(outcome);
  // Recipients with the same status and reply share one row: if a and c get the same 250 and b
  // gets a 550, the rows are {a, c} and {b}. Deferred recipients about to be resent get no row
  // yet.
  std::vector<bool> recorded(outcome.recipients.size(), false);
  for (std::size_t i = 0; i < outcome.recipients.size(); ++i) {
    const TRecipientOutcome& first = outcome.recipients[i];
    if (recorded[i] || (resendNow && first.status == TDeliveryStatus::Deferred)) continue;
    std::vector<std::string> group;
    for (std::size_t j = i; j < outcome.recipients.size(); ++j) {
      const TRecipientOutcome& other = outcome.recipients[j];
      if (recorded[j] || other.status != first.status || other.reply != first.reply) continue;
      group.push_back(other.address);
      recorded[j] = true;
    }
    Record(work, group, StatusName(first.status), first.reply);
  }

  std::vector<std::string> pending;
  const TSmtpReply* firstFailure = nullptr;
  for (const TRecipientOutcome& recipient : outcome.recipients) {
    if (recipient.status != TDeliveryStatus::Delivered && !firstFailure) firstFailure = &recipient.reply;
    const bool again = recipient.status == TDeliveryStatus::Deferred ||
                       (recipient.status == TDeliveryStatus::Uncertain && settings_.resendUncertain);
    // Only recipients that are done with affect the worst outcome; those to be tried again may
    // still be delivered.
    if (again) pending.push_back(recipient.address);
    else work.worst = Worse(work.worst, recipient.status);
  }
  work.pending = std::move(pending);
  // The flag allows one immediate resend per round; a second loss goes through Defer, which clears
  // it for the next round.
  if (resendNow && !work.pending.empty()) {
    work.resentAfterLoss = true;
    return true;
  }
  // Without keepGoing a single recipient that was not delivered ends the run, even if the others
  // on the line got the mail. The line is finished first so that it is still counted.
  if (!settings_.keepGoing && firstFailure) {
    Finish(work, Worse(work.worst, work.pending.empty() ? work.worst : TDeliveryStatus::Deferred));
    Fail("Failed: " + ReplyText(*firstFailure));
    return false;
  }
  if (work.pending.empty()) Finish(work, work.worst);
  else Defer(std::move(work));
  return false;
}

void TCampaign::Defer(Work work) {
  // With retries at 2, a line is deferred at retry 0 and 1 and finished at 2, which makes three
  // rounds in all.
  if (stop_.Requested() || work.retry >= settings_.retries) {
    Finish(work, Worse(work.worst, TDeliveryStatus::Deferred));
    return;
  }
  work.due = clock_.Now() + settings_.waits.WaitBefore(work.retry);
  ++work.retry;
  work.resentAfterLoss = false;
  retries_.push(std::move(work));
  Count(TDeliveryStatus::Deferred, +1);
  report_.ShowProgress(counts_);
}

void TCampaign::Finish(const Work&, TDeliveryStatus status) {
  Count(status, +1);
  report_.ShowProgress(counts_);
}

bool TCampaign::EnsureOpen() {
  if (connection_.IsOpen()) return true;
  mailsOnConnection_ = 0;
  // With keepGoing and 3 retries there are up to four tries. The first goes out at once and the
  // second after WaitBefore(0), but when the server closed the service the first already waits for
  // WaitBefore(0) and the second for WaitBefore(1).
  const int attempts = settings_.keepGoing ? settings_.retries + 1 : 1;
  std::string lastFailure;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (pauseBeforeConnect_ || attempt > 0) {
      const auto wait = settings_.waits.WaitBefore(pauseBeforeConnect_ ? attempt : attempt - 1);
      clock_.SleepUntil(clock_.Now() + wait, stop_);
    }
    // A stop may arrive during the wait. It is no failure, so none is recorded.
    if (stop_.Requested()) return false;
    try {
      connection_.Open([this](const std::string& relay, const std::string& failure) {
        report_.ShowNotice("Cannot connect to " + relay + ": " + failure);
      });
      pauseBeforeConnect_ = false;
      // The stop switch has to follow each new socket; wherever the connection is closed or lost,
      // the watch is set back to -1.
      stop_.WatchSocket(connection_.SocketHandle());
      return true;
    } catch (const std::exception& failure) {
      lastFailure = failure.what();
    }
  }
  Fail(lastFailure);
  return false;
}

void TCampaign::Fail(std::string failure) {
  // The first failure is the one reported; later ones are often its consequences.
  if (!failure_) failure_ = std::move(failure);
}

void TCampaign::Record(const Work& work, const std::vector<std::string>& recipients, std::string_view status,
                       const TSmtpReply& reply) {
  // The journal comes first: if writing throws, the report does not show an outcome that was not
  // recorded.
  if (journal_) journal_->Record(work.index + 1, recipients, status, reply);
  report_.ShowOutcome(work.index + 1, recipients, status, reply);
}

bool TCampaign::MayGoOn() const { return !stop_.Requested() && !failure_; }

// Only the sign of the change matters, and the step is one. The counters are unsigned, so a -1
// must follow an earlier +1 for the same status or the counter wraps round.
void TCampaign::Count(TDeliveryStatus status, int change) {
  std::size_t* counter = nullptr;
  switch (status) {
    case TDeliveryStatus::Delivered: counter = &counts_.delivered; break;
    case TDeliveryStatus::Refused: counter = &counts_.refused; break;
    case TDeliveryStatus::Deferred: counter = &counts_.deferred; break;
    case TDeliveryStatus::Uncertain: counter = &counts_.uncertain; break;
  }
  *counter = change > 0 ? *counter + 1 : *counter - 1;
}
