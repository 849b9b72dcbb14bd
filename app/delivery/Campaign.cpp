#include "app/delivery/Campaign.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

#include "app/delivery/Journal.h"
#include "app/delivery/JournalState.h"
#include "app/recipients/EnvelopeCheck.h"
#include "app/input/StopSwitch.h"
#include "message/IdMessage.h"

namespace {

// A wait longer than this is not spent holding a connection the server would drop anyway.
constexpr std::chrono::seconds kIdleConnectionLimit{30};

constexpr std::string_view kMessageId = "Message-ID";

constexpr std::string_view SEndedInFlight = "the earlier run ended between the final \".\" and its reply";

bool LostOnly(const TTransactionOutcome& outcome) {
  if (!outcome.connectionLost || outcome.serviceClosing) return false;
  return std::none_of(outcome.recipients.begin(), outcome.recipients.end(), [](const TRecipientOutcome& r) {
    return r.status == TDeliveryStatus::Uncertain || (r.status == TDeliveryStatus::Deferred && r.reply.code != 0);
  });
}

}  // namespace

TCampaign::TCampaign(TCampaignConnection& connection, TIdMessage& message, const TAddressList& addressLines,
                     TCampaignSettings settings, TCampaignClock& clock, TStopSwitch& stop, TCampaignReport& report)
    : addressLines_(addressLines), settings_(std::move(settings)), clock_(clock), stop_(stop), report_(report) {
  AddConnection(connection, message);
}

void TCampaign::AddConnection(TCampaignConnection& connection, TIdMessage& message) {
  if (lanes_.size() == TStopSwitch::MaxSockets) throw std::length_error("too many connections for one run");
  const std::size_t slot = lanes_.size();
  lanes_.push_back(std::make_unique<Lane>(connection, message, slot));
  connection.WatchSockets([this, slot](int handle) { stop_.WatchSocket(slot, handle); });
}

void TCampaign::Notice(const std::string& text) {
  const Lock lock(mutex_);
  report_.ShowNotice(text);
}

TCampaignResult TCampaign::Run() {
  counts_ = {};
  relayCounts_.clear();
  counts_.mails = MailCount();
  if (settings_.ratePerSecond > 0) limiter_.emplace(settings_.ratePerSecond, clock_);
  StartLanes();
  try {
    MainPass();
    RetryPass();
  } catch (const std::exception& failure) {  // the journal could not be written: nothing more can be recorded
    const Lock lock(mutex_);
    Fail(failure.what());
  }
  StopLanes();
  while (!retries_.empty()) {  // left by a failure
    const Work& left = retries_.top();
    Count(TDeliveryStatus::Deferred, -1);
    Count(Worse(left.worst, TDeliveryStatus::Deferred), +1);
    if (!left.relay.empty()) CountForRelay(left.relay, Worse(left.worst, TDeliveryStatus::Deferred));
    retries_.pop();
  }
  for (const auto& lane : lanes_)
    if (lane->connection.IsOpen()) Close(*lane);
  report_.ShowProgress(counts_);

  TCampaignResult result;
  result.end = stop_.Requested() ? TCampaignEnd::Stopped : failure_ ? TCampaignEnd::Failed : TCampaignEnd::Finished;
  result.counts = counts_;
  result.failure = failure_.value_or("");
  result.relays = relayCounts_;
  // With one connection, the relay it holds; with several, the one that took the last transaction.
  result.relay = lanes_.size() == 1 || lastRelay_.empty() ? lanes_.front()->connection.RelayName() : lastRelay_;
  return result;
}

// As SendRun's MailCount: a line that yields no recipient is no mail.
std::size_t TCampaign::MailCount() const {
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
    if (work) Dispatch(std::move(*work));
    return true;
  });
}

// The waiting lines in the order their waits run out, until none is left and no connection can
// defer another. A retry goes to an idle connection only: with one connection, the rest of the
// list has gone before it and each retry is done before the next one's wait begins.
void TCampaign::RetryPass() {
  for (;;) {
    Work work;
    {
      Lock lock(mutex_);
      laneIdle_.wait(lock, [this] { return AllIdle() || (!retries_.empty() && AnyIdle()); });
      if (retries_.empty()) return;
      work = retries_.top();
      retries_.pop();
      Count(TDeliveryStatus::Deferred, -1);
    }
    if (MayGoOn() && work.due - clock_.Now() > kIdleConnectionLimit) CloseIdleConnections();
    if (MayGoOn() && work.due > clock_.Now()) {
      const Lock lock(mutex_);
      report_.ShowRetryWait(retries_.size() + 1, work.due - clock_.Now());
    }
    if (MayGoOn()) clock_.SleepUntil(work.due, stop_);
    if (MayGoOn()) {
      Dispatch(std::move(work));
    } else {
      const Lock lock(mutex_);
      Finish(work, Worse(work.worst, TDeliveryStatus::Deferred));
    }
  }
}

void TCampaign::Dispatch(Work work) {
  Lock lock(mutex_);
  laneIdle_.wait(lock, [this] { return FreeLane() != nullptr; });
  FreeLane()->jobs.push_back(std::move(work));
  jobReady_.notify_all();
}

void TCampaign::Serve(Lane& lane) {
  Lock lock(mutex_);
  for (;;) {
    jobReady_.wait(lock, [&] { return !lane.jobs.empty() || closing_; });
    if (lane.jobs.empty()) return;
    Work work = std::move(lane.jobs.front());
    lane.jobs.pop_front();
    lane.running = true;
    lock.unlock();
    try {
      Attempt(lane, std::move(work));
    } catch (const std::exception& failure) {  // the journal could not be written
      lock.lock();
      Fail(failure.what());
      lock.unlock();
    }
    lock.lock();
    lane.running = false;
    laneIdle_.notify_all();
  }
}

void TCampaign::StartLanes() {
  closing_ = false;
  for (const auto& lane : lanes_) lane->thread = std::thread([this, &lane = *lane] { Serve(lane); });
}

void TCampaign::StopLanes() {
  {
    Lock lock(mutex_);
    laneIdle_.wait(lock, [this] { return AllIdle(); });
    closing_ = true;
    jobReady_.notify_all();
  }
  for (const auto& lane : lanes_)
    if (lane->thread.joinable()) lane->thread.join();
}

// The least busy connection that can take a line: an idle one, else one that holds fewer lines
// than its window (the next line's commands go behind the final "." of the one it sends; a
// chunking connection sends up to its window of whole mails ahead).
TCampaign::Lane* TCampaign::FreeLane() {
  Lane* best = nullptr;
  for (const auto& lane : lanes_)
    if (lane->Load() < lane->window + 1 && (best == nullptr || lane->Load() < best->Load())) best = lane.get();
  return best;
}

bool TCampaign::AnyIdle() const {
  return std::any_of(lanes_.begin(), lanes_.end(), [](const auto& lane) { return lane->Load() == 0; });
}

bool TCampaign::AllIdle() const {
  return std::all_of(lanes_.begin(), lanes_.end(), [](const auto& lane) { return lane->Load() == 0; });
}

// A wait longer than a server keeps an idle connection is not spent holding one.
// Only this loop hands out lines, so a connection found idle stays idle while it is closed.
void TCampaign::CloseIdleConnections() {
  std::vector<Lane*> idle;
  {
    const Lock lock(mutex_);
    for (const auto& lane : lanes_)
      if (lane->Load() == 0) idle.push_back(lane.get());
  }
  for (Lane* lane : idle)
    if (lane->connection.IsOpen()) Close(*lane);
}

void TCampaign::Close(Lane& lane) {
  lane.connection.Close();
  stop_.WatchSocket(lane.slot, -1);
}

std::optional<TCampaign::Work> TCampaign::Prepare(std::size_t index, std::string_view line) {
  TIdEMailAddressList& recipients = lineRecipients_;
  recipients.SetAddressesText(line);
  if (recipients.Count() == 0) return std::nullopt;  // a blank line is no mail
  Work work;
  work.index = index;
  work.line = line;
  bool settledEarlier = false;
  std::vector<TInvalidRecipient> invalid;
  std::vector<std::string> cutOff;  // in flight when the earlier run ended, and not to be sent again
  for (std::size_t i = 0; i < recipients.Count(); ++i) {
    const std::string& address = recipients[i].Address;
    const std::optional<TDeliveryStatus> before = earlier_ ? earlier_->StatusOf(index + 1, address) : std::nullopt;
    const bool again = !before || *before == TDeliveryStatus::Deferred ||
                       (*before == TDeliveryStatus::Uncertain && settings_.resendUncertain);
    if (!again) {
      work.worst = Worse(work.worst, *before);
      settledEarlier = true;
      if (earlier_->EndedInFlight(index + 1, address)) cutOff.push_back(address);
    } else if (std::optional<std::string> problem = settings_.addressProblem(address)) {
      invalid.push_back({address, std::move(*problem)});
    } else if (std::optional<TSkippedRecipient> skipped = Skipped(index, address)) {
      work.worst = Worse(work.worst, skipped->status);
      work.skipped.push_back(std::move(*skipped));
    } else {
      work.pending.push_back(address);
    }
  }
  if (!invalid.empty()) work.worst = Worse(work.worst, TDeliveryStatus::Refused);
  if (work.pending.empty() && settledEarlier && invalid.empty()) {
    const Lock lock(mutex_);
    ++counts_.earlier;
  }
  work.invalid = std::move(invalid);
  work.cutOff = std::move(cutOff);
  if (settings_.envelopeSender && !work.pending.empty()) work.from = settings_.envelopeSender(index);
  return work;
}

// Suppressed before duplicate: the store's word is the one to keep. Every address's first line is
// noted, whatever becomes of it, so that its later lines are duplicates of that one.
std::optional<TCampaign::TSkippedRecipient> TCampaign::Skipped(std::size_t index, const std::string& address) {
  const std::size_t first = settings_.skipDuplicates ? firstLines_.FirstOf(address, index) : index;
  if (settings_.suppression) {
    if (std::optional<std::string> why = settings_.suppression(address))
      return TSkippedRecipient{address, TDeliveryStatus::Suppressed, std::move(*why)};
  }
  if (first != index)
    return TSkippedRecipient{address, TDeliveryStatus::Duplicate, "duplicate of line " + std::to_string(first + 1)};
  return std::nullopt;
}

void TCampaign::RecordPrepared(Work& work) {
  const Lock lock(mutex_);
  if (!work.cutOff.empty()) Record(work, work.cutOff, StatusName(TDeliveryStatus::Uncertain), FailureReply(SEndedInFlight));
  for (const TInvalidRecipient& recipient : work.invalid)
    Record(work, {recipient.address}, StatusName(TDeliveryStatus::Refused), FailureReply(NotAMailAddress(recipient.problem)));
  for (const TSkippedRecipient& recipient : work.skipped)
    Record(work, {recipient.address}, StatusName(recipient.status), FailureReply(recipient.why));
  // A run that stops at a refusal stops at this one too, as the plain run stops at such a line.
  if (!work.invalid.empty() && !settings_.keepGoing) {
    const TInvalidRecipient& first = work.invalid.front();
    Fail("Failed: " + RecipientProblemText(work.index, first.address, first.problem));
  }
  work.cutOff.clear();
  work.invalid.clear();
  work.skipped.clear();
  if (work.pending.empty()) Finish(work, work.worst);
}

void TCampaign::Attempt(Lane& lane, Work work) {
  // A mail that went out ahead of its turn is settled whatever happened since: its outcome is
  // read, not sent again. Any other handed over before the run ended is not its turn any more.
  if (!MayGoOn() && !lane.connection.MailsInFlight()) return;
  RecordPrepared(work);
  if (work.pending.empty()) return;
  for (;;) {
    if (limiter_ && !std::exchange(work.rateTaken, false)) {
      TCampaignClock::TimePoint due;
      {
        const Lock lock(mutex_);
        due = limiter_->Take();
      }
      clock_.SleepUntil(due, stop_);
    }
    if (!lane.connection.MailsInFlight() && (!MayGoOn() || !EnsureOpen(lane))) {
      // Not tried in this run; one that was tried before stays deferred.
      const Lock lock(mutex_);
      if (work.retry > 0 || work.resentAfterLoss) Finish(work, Worse(work.worst, TDeliveryStatus::Deferred));
      return;
    }
    {
      const Lock lock(mutex_);
      lane.window = lane.connection.Window();
      work.relay = lane.connection.RelayName();
    }
    TTransactionOutcome outcome;
    try {
      outcome = SendOnce(lane, work);
    } catch (const std::exception& failure) {
      const Lock lock(mutex_);
      Record(work, work.pending, StatusName(TDeliveryStatus::Deferred), FailureReply(failure.what()));
      Finish(work, Worse(work.worst, TDeliveryStatus::Deferred));
      Fail(failure.what());
      return;
    }
    bool again = false;
    {
      const Lock lock(mutex_);
      ++counts_.transactions;
      lastRelay_ = lane.connection.RelayName();
      again = Settle(work, outcome);
    }
    AfterTransaction(lane, outcome);  // a Quit is written outside the lock: the others go on meanwhile
    if (!again) return;
  }
}

TTransactionOutcome TCampaign::SendOnce(Lane& lane, Work& work) {
  lane.message.Recipients().SetAddressesText(work.line);  // the header names the whole line
  ShapeFor(lane.message, work);
  const auto beforeEndOfData = [&](const std::vector<std::string>& accepted) {
    const Lock lock(mutex_);
    Record(work, accepted, SendingStatus, {});
  };
  TCampaignConnection::NextRecipients next = [this, &lane] { return NextRecipients(lane); };
  TCampaignConnection::LinesAhead ahead = [this, &lane](std::size_t place) { return LineAhead(lane, place); };
  return lane.connection.Send(lane.message, {work.from, work.pending}, beforeEndOfData, next, ahead);
}

// The line `place` turns behind the one this connection sends, made into its mail, when it is sure
// to go on this connection now (as NextRecipients decides for the next line's commands). Its
// "sending" row is written right before its last chunk leaves.
std::optional<TCampaignConnection::LineAhead> TCampaign::LineAhead(Lane& lane, std::size_t place) {
  Work* work = nullptr;
  {
    const Lock lock(mutex_);
    if (place == 0 || lane.jobs.size() < place || !MayGoOn()) return std::nullopt;
    if (settings_.maxPerConnection != 0 && lane.mailsOnConnection + place >= settings_.maxPerConnection) return std::nullopt;
    work = &lane.jobs[place - 1];  // only this lane's thread takes jobs off, so it stays put
    if (work->pending.empty() || !work->invalid.empty() || !work->cutOff.empty()) return std::nullopt;
    work->relay = lane.connection.RelayName();
    if (limiter_ && !work->rateTaken) {
      if (!limiter_->TakeIfDue()) return std::nullopt;
      work->rateTaken = true;
    }
  }
  lane.message.Recipients().SetAddressesText(work->line);
  ShapeFor(lane.message, *work);
  BeforeEndOfData sending = [this, work](const std::vector<std::string>& recipients) {
    const Lock lock(mutex_);
    Record(*work, recipients, SendingStatus, {});
  };
  return TCampaignConnection::LineAhead{{work->from, work->pending}, std::move(sending)};
}

// The recipients of the line this connection sends next, when it is sure to send it on this
// connection now: one that goes on, is not closed after this mail, and whose mail the rate lets
// leave at once (its turn is taken here, so the line does not wait for it again).
std::optional<TMailEnvelope> TCampaign::NextRecipients(Lane& lane) {
  const Lock lock(mutex_);
  if (lane.jobs.empty() || !MayGoOn()) return std::nullopt;
  if (settings_.maxPerConnection != 0 && lane.mailsOnConnection + 1 >= settings_.maxPerConnection) return std::nullopt;
  Work& next = lane.jobs.front();
  if (next.pending.empty()) return std::nullopt;
  if (limiter_ && !next.rateTaken) {
    if (!limiter_->TakeIfDue()) return std::nullopt;
    next.rateTaken = true;
  }
  return TMailEnvelope{next.from, next.pending};
}

void TCampaign::ShapeFor(TIdMessage& message, Work& work) {
  if (!shapeMail_) return;
  shapeMail_(message, work.index);
  TIdHeaderList& headers = message.ExtraHeaders();
  if (headers.FindHeader(kMessageId) == std::string::npos) return;
  if (work.messageId.empty()) work.messageId = headers.HeaderValue(kMessageId);
  else headers.SetHeader(kMessageId, work.messageId);
}

void TCampaign::AfterTransaction(Lane& lane, const TTransactionOutcome& outcome) {
  if (outcome.connectionLost) {
    stop_.WatchSocket(lane.slot, -1);
    lane.pauseBeforeConnect = outcome.serviceClosing;
    return;
  }
  if (outcome.reachedData && settings_.maxPerConnection != 0 && ++lane.mailsOnConnection >= settings_.maxPerConnection)
    Close(lane);
}

bool TCampaign::Settle(Work& work, const TTransactionOutcome& outcome) {
  // A connection lost before the end of the data took nothing: the mail goes again at once on a
  // new connection, once, and is not an outcome of its own.
  const bool resendNow = settings_.keepGoing && !work.resentAfterLoss && !stop_.Requested() && LostOnly(outcome);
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
    if (again) pending.push_back(recipient.address);
    else work.worst = Worse(work.worst, recipient.status);
  }
  work.pending = std::move(pending);
  if (resendNow && !work.pending.empty()) {
    work.resentAfterLoss = true;
    return true;
  }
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

void TCampaign::Finish(const Work& work, TDeliveryStatus status) {
  Count(status, +1);
  if (!work.relay.empty()) CountForRelay(work.relay, status);
  report_.ShowProgress(counts_);
}

void TCampaign::CountForRelay(const std::string& relay, TDeliveryStatus status) {
  auto counts = std::find_if(relayCounts_.begin(), relayCounts_.end(),
                             [&relay](const TRelayCounts& each) { return each.relay == relay; });
  if (counts == relayCounts_.end()) counts = relayCounts_.insert(relayCounts_.end(), TRelayCounts{relay});
  switch (status) {
    case TDeliveryStatus::Delivered: ++counts->delivered; break;
    case TDeliveryStatus::Refused: ++counts->refused; break;
    case TDeliveryStatus::Deferred: ++counts->deferred; break;
    case TDeliveryStatus::Uncertain: ++counts->uncertain; break;
    case TDeliveryStatus::Suppressed:
    case TDeliveryStatus::Duplicate: break;  // left out before any relay saw them
  }
}

bool TCampaign::EnsureOpen(Lane& lane) {
  if (lane.connection.IsOpen()) return true;
  lane.mailsOnConnection = 0;
  const int attempts = settings_.keepGoing ? settings_.retries + 1 : 1;
  std::string lastFailure;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (lane.pauseBeforeConnect || attempt > 0) {
      const auto wait = settings_.waits.WaitBefore(lane.pauseBeforeConnect ? attempt : attempt - 1);
      clock_.SleepUntil(clock_.Now() + wait, stop_);
    }
    if (!MayGoOn()) return false;
    try {
      lane.connection.Open([this](const std::string& relay, const std::string& failure) {
        if (!stop_.Immediate()) Notice("Cannot connect to " + relay + ": " + failure);
      });
      lane.pauseBeforeConnect = false;
      return true;
    } catch (const std::exception& failure) {
      stop_.WatchSocket(lane.slot, -1);
      if (stop_.Immediate()) return false;  // the stop's own shutdown broke the opening off
      lastFailure = failure.what();
      if (IsLastingConnectFailure(failure)) break;
    }
  }
  const Lock lock(mutex_);
  Fail(lastFailure);
  return false;
}

void TCampaign::Fail(std::string failure) {
  if (!failure_) failure_ = std::move(failure);
  failed_.store(true);
}

void TCampaign::Record(const Work& work, const std::vector<std::string>& recipients, std::string_view status,
                       const TSmtpReply& reply) {
  if (journal_) journal_->Record(work.index + 1, recipients, status, reply, work.relay);
  report_.ShowOutcome(work.index + 1, recipients, status, reply);
}

bool TCampaign::MayGoOn() const { return !stop_.Requested() && !failed_.load(); }

void TCampaign::Count(TDeliveryStatus status, int change) {
  std::size_t* counter = nullptr;
  switch (status) {
    case TDeliveryStatus::Delivered: counter = &counts_.delivered; break;
    case TDeliveryStatus::Refused: counter = &counts_.refused; break;
    case TDeliveryStatus::Deferred: counter = &counts_.deferred; break;
    case TDeliveryStatus::Uncertain: counter = &counts_.uncertain; break;
    case TDeliveryStatus::Suppressed: counter = &counts_.suppressed; break;
    case TDeliveryStatus::Duplicate: counter = &counts_.duplicates; break;
  }
  *counter = change > 0 ? *counter + 1 : *counter - 1;
}
