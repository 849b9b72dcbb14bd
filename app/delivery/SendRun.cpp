#include "app/delivery/SendRun.h"

#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "app/page/BuildMessage.h"
#include "app/page/Preflight.h"
#include "app/recipients/EnvelopeCheck.h"
#include "app/delivery/MailMerge.h"
#include "app/delivery/Relay.h"
#include "app/delivery/TransactionEngine.h"
#include "app/recipients/RecipientList.h"
#include "app/input/RunSettings.h"
#include "app/input/StopSwitch.h"
#include "app/input/WorkingFolder.h"
#include "net/IdTCPExceptions.h"
#include "smtp/IdSMTP.h"

namespace {

// What a run checks and builds before it connects.
struct PreparedRun {
  std::unique_ptr<TIdMessage> message;
  std::optional<RecipientList> recipients;
  std::optional<MailMerge> merge;
  std::shared_ptr<DkimSigner> signer;
};

bool StopRequested(const TStopSwitch* stop) { return stop != nullptr && stop->Requested(); }
bool StopImmediate(const TStopSwitch* stop) { return stop != nullptr && stop->Immediate(); }

// The envelope of the first entry from `entry` on that yields recipients, as its mail will have
// it; none when there is no such entry, a stop was asked for, or the run will refuse that entry.
std::optional<TMailEnvelope> NextEnvelope(const PreparedRun& run, std::size_t entry, bool smtpUtf8,
                                          const TStopSwitch* stop) {
  if (StopRequested(stop)) return std::nullopt;
  const RecipientList& recipients = *run.recipients;
  for (; entry < recipients.Count(); ++entry) {
    TIdMessage next;
    next.From().Address = run.message->From().Address;
    next.Recipients().SetAddressesText(recipients.AddressText(entry));
    if (next.Recipients().Count() == 0) continue;
    try {
      PrepareEnvelope(next, entry, smtpUtf8);
    } catch (const EIdEnvelopeAddress&) {
      return std::nullopt;  // its turn refuses it, with nothing written ahead
    }
    return EnvelopeOf(next);
  }
  return std::nullopt;
}

// The reply that settled the mail: the refusal, which the recipients it settled carry, else the
// reply to its data; none when no recipient carries it.
const TSmtpReply* SettlingReply(const TTransactionOutcome& outcome) {
  for (const TRecipientOutcome& recipient : outcome.recipients)
    if (!outcome.refusal || recipient.reply.code == outcome.refusal->code) return &recipient.reply;
  return nullptr;
}

// The one failure of a mail that the plain run shows: the refusal as SendMail raises it, or the
// mail that was too large to go.
void RaiseRefusal(const TTransactionOutcome& outcome) {
  if (outcome.tooLarge) throw EMailTooLarge(outcome.tooLarge->Reason());
  if (outcome.refusal) throw EIdProtocolReplyError(outcome.refusal->code, outcome.refusal->lastLine);
}

// The entries whose mails went out whole ahead of their turn (chunking), with their envelopes.
using Committed = std::deque<std::pair<std::size_t, TMailEnvelope>>;

// The mail of the first entry after `entry` that yields recipients, made in `message` and noted in
// `committed`; none when there is none, a stop was asked for, or the run will refuse that entry.
std::optional<TMailAhead> MailAheadOf(PreparedRun& run, std::size_t entry, bool smtpUtf8, const TStopSwitch* stop,
                                      Committed& committed) {
  if (StopRequested(stop)) return std::nullopt;
  TIdMessage& message = *run.message;
  const RecipientList& recipients = *run.recipients;
  for (++entry; entry < recipients.Count(); ++entry) {
    message.Recipients().SetAddressesText(recipients.AddressText(entry));
    if (message.Recipients().Count() == 0) continue;
    run.merge->Apply(message, entry);
    try {
      PrepareEnvelope(message, entry, smtpUtf8);
    } catch (const EIdEnvelopeAddress&) {
      return std::nullopt;  // its turn refuses it, with nothing written ahead
    }
    committed.emplace_back(entry, EnvelopeOf(message));
    return TMailAhead{&message, committed.back().second, {}};
  }
  return std::nullopt;
}

// Reads the outcomes of the mails that went out whole behind the one that failed: each was taken
// or refused by its own reply, and is told and counted as such.
void SettleCommitted(TTransactionEngine& engine, PreparedRun& run, Committed& committed, SendRunReport& report,
                     SendRunResult& result) {
  try {
    for (; !committed.empty() && engine.MailsInFlight(); committed.pop_front()) {
      const TTransactionOutcome outcome = engine.Send(*run.message, committed.front().second);
      if (const TSmtpReply* reply = SettlingReply(outcome)) report.ShowMailOutcome(committed.front().first, *reply);
      if (outcome.refusal || outcome.connectionLost) continue;
      ++result.sent;
      report.ShowSentCount(std::to_string(result.sent));
    }
  } catch (const std::exception&) {
    // The connection ended under them: what became of them is not known, and nothing more is said.
  }
}

// The send loop: one mail per list entry that yields recipients, stopped by the first failure or
// a stop request. With PIPELINING offered, the next mail's commands go behind each final "."; with
// CHUNKING too, whole mails go ahead of their turn and a stop or failure ends after them. Returns
// whether anything is out unread, so that the connection can only be dropped.
bool SendToAll(TIdSMTP& smtp, PreparedRun& run, SendRunReport& report, SendRunResult& result, const TStopSwitch* stop) {
  TIdMessage& message = *run.message;
  const RecipientList& recipients = *run.recipients;
  TTransactionEngine engine(smtp, TRefusalPolicy::EndAtRefusal);
  Committed committed;
  std::size_t i = 0;
  try {
    for (; i < recipients.Count() && (!StopRequested(stop) || !committed.empty()); ++i) {
      TMailEnvelope envelope;
      if (!committed.empty() && committed.front().first == i) {
        envelope = std::move(committed.front().second);
        committed.pop_front();
      } else {
        message.Recipients().SetAddressesText(recipients.AddressText(i));
        if (message.Recipients().Count() == 0) continue;  // a blank line is no mail, not a refusal
        run.merge->Apply(message, i);
        PrepareEnvelope(message, i, smtp.SmtpUtf8Offered());
        envelope = EnvelopeOf(message);
      }
      const auto next = [&] { return NextEnvelope(run, i + 1, smtp.SmtpUtf8Offered(), stop); };
      const auto ahead = [&](std::size_t) {
        return MailAheadOf(run, committed.empty() ? i : committed.back().first, smtp.SmtpUtf8Offered(), stop, committed);
      };
      const TTransactionOutcome outcome = engine.Send(message, envelope, {}, next, ahead);
      if (const TSmtpReply* reply = SettlingReply(outcome); reply && !outcome.tooLarge) report.ShowMailOutcome(i, *reply);
      RaiseRefusal(outcome);
      ++result.sent;
      report.ShowSentCount(std::to_string(result.sent));
    }
  } catch (const std::exception& failure) {
    if (StopImmediate(stop)) return false;  // the stop's own shutdown broke the mail off: nothing to show
    result.outcome = SendRunOutcome::SendFailed;
    result.failedLine = recipients.Csv() ? i + 1 : i;  // a CSV list's first line is its header
    result.failedLineText = recipients.AddressText(i);
    SettleCommitted(engine, run, committed, report, result);
    report.ShowFailure(std::string("Failed: ") + failure.what());
  }
  return engine.GroupWritten();
}

// Says Quit and closes, or only drops the connection when no Quit can go: after an immediate stop
// (the socket is shut down) or with the next mail's commands out (`groupWritten`).
std::optional<std::string> CloseConnection(TIdSMTP& smtp, TStopSwitch* stop, bool groupWritten) {
  if (stop != nullptr) stop->WatchSocket(-1);  // the handle may be reused once closed
  try {
    if (StopImmediate(stop) || groupWritten) {
      smtp.DropConnection();
      return std::nullopt;
    }
    smtp.CloseConnection();
    return std::nullopt;
  } catch (const std::exception& failure) {
    return failure.what();
  }
}

}  // namespace

void ApplySettings(TIdSMTP& smtp, const SendRunInput& input) {
  CheckSingleLine("smtp host", input.host);
  smtp.Host = input.host;
  smtp.Port = PortNumber(input.portText);
  if (NamesRelayPort(input.host)) {  // "host:port" or "[IPv6]": the relay's own port wins
    const TRelay relay = ParseRelays(input.host).front();
    smtp.Host = relay.host;
    if (relay.port != 0) smtp.Port = relay.port;
  }
  CheckSingleLine("subject", input.subject);
  CheckSingleLine("sender (from)", input.sender);
  CheckSenderAddress(input.sender);
}

std::size_t MailCount(const TStringList& addressLines) {
  return RecipientList(addressLines, ListFormat::Lines, "").MailCount();
}

ListCounts CountList(const SendRunInput& input) {
  try {
    const RecipientList list(input.addressLines, input.mail.listFormat, input.mail.addressColumn);
    return {list.Count(), list.MailCount()};
  } catch (const std::exception&) {
    return {};
  }
}

SendRunResult RunSend(TIdSMTP& smtp, const TStringList& imageExtensions, const SendRunInput& input,
                      SendRunReport& report, TStopSwitch* stop) {
  SendRunResult result;
  report.ShowSentCount("");
  PreparedRun run;
  std::optional<TWorkingFolder> pageFolder;
  try {
    ApplySettings(smtp, input);
    pageFolder.emplace(input.pageFolder);
    run.message = BuildMessage(input, imageExtensions);
    CheckImagesOpen(*run.message);
    run.recipients.emplace(input.addressLines, input.mail.listFormat, input.mail.addressColumn);
    run.merge.emplace(input.mail, *run.recipients, *run.message);
    run.signer = DkimSignerFor(input.mail.dkim, run.message->From().Address);
  } catch (const std::exception& refusal) {
    result.outcome = SendRunOutcome::BadInput;
    report.ShowError(refusal.what());
    return result;
  }

  std::optional<std::string> connectFailure;
  if (stop != nullptr) smtp.OnSocketAllocated = [stop](int handle) { stop->WatchSocket(handle); };
  try {
    smtp.OpenConnection();
  } catch (const std::exception& failure) {
    // A failure that the stop's own shutdown caused is the stop, not the server.
    result.outcome = StopImmediate(stop) ? SendRunOutcome::Stopped : SendRunOutcome::ConnectFailed;
    if (!StopImmediate(stop)) connectFailure = failure.what();
  }
  if (stop != nullptr) smtp.OnSocketAllocated = nullptr;
  smtp.Signer = run.signer;
  bool groupWritten = false;
  if (result.outcome == SendRunOutcome::AllSent) {
    groupWritten = SendToAll(smtp, run, report, result, stop);
    if (result.outcome == SendRunOutcome::AllSent && StopRequested(stop)) result.outcome = SendRunOutcome::Stopped;
  }

  const std::optional<std::string> closeFailure = CloseConnection(smtp, stop, groupWritten);
  smtp.Signer.reset();
  run.message.reset();
  if (connectFailure) report.ShowConnectFailure(smtp.Host + ":" + std::to_string(smtp.Port), *connectFailure);
  if (closeFailure) {
    result.closeFailed = true;
    report.ShowError(*closeFailure);
  }
  return result;
}
