#pragma once
// The outcome of each line of the last run, for the results table: one row per line and group of
// its recipients, a later outcome (a retry delivered) replacing an earlier one.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/StringList.h"

#include "app/delivery/ReplyOutcome.h"

struct SendRunResult;

inline constexpr std::string_view SNotSent = "not sent";
inline constexpr std::string_view SFailed = "failed";

struct TResultRow {
  std::size_t line = 0;    // in the address list, from 1
  std::string recipients;  // blank-separated
  std::string status;      // delivered, refused, deferred, uncertain; failed, not sent (plain runs)
  std::string reply;       // the server's reply or the failure
  bool operator==(const TResultRow&) const = default;
};

class TRunResults {
public:
  void Clear();
  void Add(TResultRow row);
  const std::vector<TResultRow>& Rows() const { return rows_; }
  bool Empty() const { return rows_.empty(); }
  // Whether any row is not "delivered".
  bool AnyUndelivered() const;

private:
  std::vector<TResultRow> rows_;
  std::map<std::pair<std::size_t, std::string>, std::size_t> index_;  // (line, recipients) to row
};

// A campaign's outcome as its journal takes it; none for the "sending" mark before the final ".",
// which is no outcome.
std::optional<TResultRow> CampaignRow(std::size_t lineNumber, const std::vector<std::string>& recipients,
                                      std::string_view status, const TSmtpReply& reply);

// What a plain run told besides its result: the replies that settled its mails (by list entry),
// the failure of the line it ended at, and why it sent nothing (it could not connect, or refused
// what it was given).
struct TPlainRunTold {
  std::map<std::size_t, TSmtpReply> replies;
  std::string failure;
  std::string nothingSent;
};

// The row of a plain run's mail to list entry `entry` (from 0) as its reply settles it, while the
// run goes on: delivered with the reply that took it, else failed with the refusal.
TResultRow PlainMailRow(const TStringList& addressLines, std::size_t entry, const TSmtpReply& reply);

// The rows of a plain run, which stops at its first failure: the lines sent with their replies, the
// one that failed with its failure, and those it did not reach with the reason.
std::vector<TResultRow> PlainRunRows(const TStringList& addressLines, const SendRunResult& result,
                                     const TPlainRunTold& told);

// The rows as CSV (Csv.h) with a header row.
std::string ResultsCsv(const std::vector<TResultRow>& rows);
