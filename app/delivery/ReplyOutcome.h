#pragma once
// What became of a recipient in a campaign run, and the server reply that decided it, as values
// that the journal, the summary and the retry logic read.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/StringList.h"

enum class TDeliveryStatus : std::uint8_t {
  Delivered,  // the server accepted the mail for this recipient (2xx after the final ".")
  Refused,    // refused for good (5xx), or not an address at all
  Deferred,   // refused for now (4xx), or the connection failed before the final "."
  Uncertain,  // the connection failed after the final "." and before its reply (RFC 5321 6.1)
  Suppressed,  // not sent: the suppression store holds the address or its domain
  Duplicate,   // not sent: an earlier line of the list holds the address
};

// "delivered", "refused", "deferred", "uncertain", "suppressed", "duplicate": the journal's words.
std::string_view StatusName(TDeliveryStatus status);
// The worse of two outcomes for a line: a line skipped on all its recipients counts as skipped
// (suppressed before duplicate), one sent to any under the worst of those (uncertain, deferred,
// refused, delivered).
TDeliveryStatus Worse(TDeliveryStatus a, TDeliveryStatus b);

// A server reply, or the failure that stood in for one (code 0).
struct TSmtpReply {
  std::int16_t code = 0;
  std::string enhanced;  // the RFC 3463 code the reply starts with ("5.1.1"), or empty
  std::string text;      // the reply's lines without their codes, joined by blanks

  bool operator==(const TSmtpReply&) const = default;
};

// The reply whose code and lines the connection last read.
TSmtpReply ReplyOf(std::int16_t code, const TStringList& lines);
// A failure without a reply: code 0 and the failure's message on one line.
TSmtpReply FailureReply(std::string_view message);
// "550 5.1.1 text" as a person reads it: the code and the enhanced code where there are any.
std::string ReplyText(const TSmtpReply& reply);

// How a reply code decides a step: positive (2xx, 3xx), transient (4xx and anything that is no
// reply code) or permanent (5xx). 421 is transient and also ends the connection (smtp/ReplyCodes.h).
enum class TReplyClass { Positive, Transient, Permanent };
TReplyClass ClassOf(std::int16_t code);
