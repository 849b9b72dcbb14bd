#pragma once
// What one message of the mailbox decides about one address, reviewable on its own: which report,
// what it is, the address it is about, why, and the campaign line it goes back to.
#include <cstdint>
#include <string>
#include <string_view>

enum class TReportClass {
  Hard,         // a permanent failure: suppressed at once
  Soft,         // a transient failure or a delay: counted
  Complaint,    // a feedback report of abuse: suppressed at once
  Unsubscribe,  // a request with the mail's token: suppressed at once
  AutoReply,    // a vacation or other automatic reply: ignored
  Ignored,      // a report of ours that asks nothing (a delivery, a read receipt, another feedback type)
  NotOurs,      // forged, or traced to no mail of Corvane's: changes nothing
};

// "hard", "soft", "complaint", "unsubscribe", "auto-reply", "ignored", "not-ours".
std::string_view ReportClassName(TReportClass kind);

struct TReportDecision {
  std::string messageId;  // the report's own (its key in the store)
  TReportClass kind = TReportClass::NotOurs;
  std::string address;    // normalised; empty when the report names none of ours
  std::string reason;     // why, for the reader: "5.1.1 failed", "tag does not verify"
  std::string status;     // the status code it rests on
  std::int64_t campaign = 0;
  std::int64_t line = 0;  // from 1; 0: none
  bool ours = false;      // traced to Corvane's mail (by its tag, its Message-ID or the token): put aside

  bool operator==(const TReportDecision&) const = default;
};
