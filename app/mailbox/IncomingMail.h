#pragma once
// What the classification needs of one message from the mailbox, read with GMime: who it is from
// and to, whether it says it was sent automatically, the report parts of a multipart/report, the
// headers of the message a report returns, and the text around them.
#include <string>
#include <string_view>
#include <vector>

#include "app/mailbox/ReportFields.h"

enum class TReportForm { None, DeliveryStatus, FeedbackReport, OtherReport };

// The message a report returns (message/rfc822 or text/rfc822-headers): what traces it to a mail.
struct TReturnedMail {
  std::string messageId;                 // without angle brackets
  std::vector<std::string> senders;      // Return-Path and Sender: where a tag may be
  std::vector<std::string> recipients;   // To and Cc
};

struct TIncomingMail {
  std::string messageId;  // without angle brackets; empty when it has none
  std::string subject;
  std::string from;        // the first From address
  // Where the mailbox's tag may be: To, Cc, Delivered-To, X-Original-To, Envelope-To, X-Envelope-To.
  std::vector<std::string> deliveredTo;
  std::vector<std::string> inReplyTo;   // In-Reply-To and References, without brackets
  std::string autoSubmitted;            // the Auto-Submitted field, lower case; empty without
  bool vacationHeader = false;          // X-Autoreply, X-Autorespond, X-Vacation, Precedence: auto_reply
  TReportForm form = TReportForm::None;
  std::vector<TFieldBlock> statusBlocks;  // a delivery-status: the message's block, then each recipient's
  TFieldBlock feedback;                   // a feedback-report's fields
  std::vector<TReturnedMail> returned;
  std::string text;                       // the text parts outside the returned message, at most TextLimit
};

inline constexpr std::size_t IncomingTextLimit = 64 * 1024;

// Reads a whole message as stored (any line ends). Text that is no message gives one with nothing
// in it, which nothing will attribute.
TIncomingMail ReadIncomingMail(std::string_view bytes);
