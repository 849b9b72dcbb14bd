/*
 * Builds the result rows of a run and turns them into CSV. Rows come from two sides: CampaignRow
 * and PlainMailRow make one for a single mail, while PlainRunRows rebuilds the whole list from the
 * address lines and the run's final result. TRunResults collects single rows and keeps the latest
 * one per line and recipients. Line indexes count from 0 in the run's data and from 1 in the rows.
 */
#include "app/window/RunResults.h"

#include "app/recipients/Csv.h"
#include "app/delivery/Journal.h"
#include "app/delivery/ReplyOutcome.h"
#include "app/delivery/SendRun.h"
#include "message/IdEMailAddress.h"

namespace {

std::string Joined(const std::vector<std::string>& recipients) {
  std::string text;
  for (const std::string& recipient : recipients) text += (text.empty() ? "" : " ") + recipient;
  return text;
}

// The addresses of a list line as the run reads them; none for a blank line.
std::vector<std::string> LineAddresses(const std::string& line) {
  TIdEMailAddressList recipients;
  recipients.SetAddressesText(line);
  std::vector<std::string> addresses;
  for (std::size_t r = 0; r < recipients.Count(); ++r) addresses.push_back(recipients[r].Address);
  return addresses;
}

}  // namespace

void TRunResults::Clear() {
  rows_.clear();
  index_.clear();
}

void TRunResults::Add(TResultRow row) {
  // The index maps line and recipients to a place in rows_. A new key gets the place the row is
  // about to take; a known key has its row overwritten there, so a mail tried again keeps its
  // position and shows its last status. The key is copied before the row is moved from.
  const auto [found, added] = index_.try_emplace({row.line, row.recipients}, rows_.size());
  if (added) rows_.push_back(std::move(row));
  else rows_[found->second] = std::move(row);
}

std::optional<TResultRow> CampaignRow(std::size_t lineNumber, const std::vector<std::string>& recipients,
                                      std::string_view status, const TSmtpReply& reply) {
  // A mail still being sent has no result yet, so it gives no row.
  if (status == SendingStatus) return std::nullopt;
  return TResultRow{lineNumber, Joined(recipients), std::string(status), ReplyText(reply)};
}

bool TRunResults::AnyUndelivered() const {
  // Any status other than delivered counts, and an empty list gives false.
  for (const TResultRow& row : rows_)
    if (row.status != StatusName(TDeliveryStatus::Delivered)) return true;
  return false;
}

namespace {

std::string NotReachedReason(const SendRunResult& result, const TPlainRunTold& told) {
  switch (result.outcome) {
    case SendRunOutcome::SendFailed: return "not reached: the run ended at line " + std::to_string(result.failedLine + 1);
    case SendRunOutcome::Stopped: return "not reached: the run was stopped";
    case SendRunOutcome::ConnectFailed:
    case SendRunOutcome::BadInput: return told.nothingSent;
    // Leaves the reason empty, as a run that sent everything has no line to explain.
    case SendRunOutcome::AllSent: break;
  }
  return {};
}

}  // namespace

TResultRow PlainMailRow(const TStringList& addressLines, std::size_t entry, const TSmtpReply& reply) {
  // Any reply outside the positive class counts as failed here, temporary refusals included.
  const bool taken = ClassOf(reply.code) == TReplyClass::Positive;
  return {entry + 1, Joined(LineAddresses(addressLines[entry])),
          taken ? std::string(StatusName(TDeliveryStatus::Delivered)) : std::string(SFailed), ReplyText(reply)};
}

std::vector<TResultRow> PlainRunRows(const TStringList& addressLines, const SendRunResult& result,
                                     const TPlainRunTold& told) {
  const std::string notReached = NotReachedReason(result, told);
  std::vector<TResultRow> rows;
  for (std::size_t i = 0; i < addressLines.Count(); ++i) {
    const std::vector<std::string> addresses = LineAddresses(addressLines[i]);
    // Blank lines give no row but still count in i, so the line numbers match the list as typed.
    if (addresses.empty()) continue;
    TResultRow row{i + 1, Joined(addresses), std::string(SNotSent), notReached};
    if (rows.size() < result.sent) {
      row.status = StatusName(TDeliveryStatus::Delivered);
      // Replies are looked up by the line's index in the list, blank lines counted; a delivered
      // line without one gets an empty reply.
      const auto reply = told.replies.find(i);
      row.reply = reply == told.replies.end() ? std::string() : ReplyText(reply->second);
    } else if (result.outcome == SendRunOutcome::SendFailed && i == result.failedLine) {
      row.status = SFailed;
      row.reply = told.failure;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string ResultsCsv(const std::vector<TResultRow>& rows) {
  std::string csv;
  // The header is written even when there are no rows.
  AppendCsvRecord(csv, {"line", "recipients", "status", "reply"});
  for (const TResultRow& row : rows) {
    const std::string line = std::to_string(row.line);
    AppendCsvRecord(csv, {line, row.recipients, row.status, row.reply});
  }
  return csv;
}
