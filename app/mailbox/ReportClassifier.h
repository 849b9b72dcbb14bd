#pragma once
// Decides what a message from the mailbox means for the suppression store, attributing it to a
// mail Corvane sent before anything else:
// - a delivery report (RFC 3464) gives each failed recipient's class from its Action and Status:
//   failed with 5.x.x is hard; 4.x.x or delayed is soft;
// - a feedback report (RFC 5965) of Feedback-Type abuse is a complaint;
// - a message holding the unsubscribe token of its sender's address is an unsubscribe request;
// - an automatic reply (RFC 3834 Auto-Submitted: auto-replied, the vacation headers) is ignored;
// - any other message traced to our mail is a report without the standard form, whose class is
//   the status code in its text, else soft.
// A report is ours when a tag in the addresses it was delivered to (or in the sender of the mail it
// returns) verifies, or when the Message-ID of the mail it returns is one Corvane sent. A tag that
// does not verify is forged: the report is not ours, whatever else it says. A report's recipient
// must be one of the traced mail's recipients.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/mailbox/IncomingMail.h"
#include "app/mailbox/ReportDecision.h"
#include "app/suppression/BounceTag.h"
#include "app/suppression/SuppressionStore.h"

class TReportClassifier {
public:
  explicit TReportClassifier(TSuppressionStore& store);

  // One decision per address the message is about, at least one; `reportId` is the message's key.
  std::vector<TReportDecision> Classify(const TIncomingMail& mail, const std::string& reportId);

private:
  struct Trace {
    TSentMail sent;
    std::vector<std::string> recipients;  // normalised; empty when the store kept none for the tag
    std::string how;                      // "tag" or "Message-ID"
  };
  struct TraceResult {
    std::optional<Trace> trace;
    bool forged = false;
  };

  TraceResult TraceByTag(const std::vector<std::string>& addresses);
  TraceResult TraceMail(const TIncomingMail& mail, bool byReplies);
  std::optional<Trace> TraceByMessageId(const std::string& messageId);

  std::vector<TReportDecision> DeliveryReport(const TIncomingMail& mail, const TReportDecision& base);
  std::vector<TReportDecision> FeedbackReport(const TIncomingMail& mail, const TReportDecision& base);
  std::vector<TReportDecision> OtherReport(const TIncomingMail& mail, const TReportDecision& base);
  std::optional<TReportDecision> Unsubscribe(const TIncomingMail& mail, const TReportDecision& base);
  // The decision `base` for `trace`, or not ours when there is none or a tag is forged.
  std::optional<TReportDecision> Unattributed(const TraceResult& traced, const TReportDecision& base) const;

  TSuppressionStore& store_;
  TBounceTagger tagger_;
};
