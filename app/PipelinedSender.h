#pragma once
// The plain run's mails over a server that offers PIPELINING (RFC 2920): the commands SendMail
// says, checked as SendMail checks them, but Rset, Mail from, every RCPT and Data go out as one
// group, and the next mail's group goes right behind the final ".", so that a far server costs a
// mail one round trip instead of five. A refusal raises what SendMail raises for that reply
// (EIdProtocolReplyError with its code and last line), and no mail comes of the refused
// transaction: when the server has already accepted Data for it, the connection is dropped before
// anything more is written.
#include <functional>
#include <optional>
#include <string>
#include <vector>

class TIdSMTP;
class TIdMessage;

// What Mail from and the RCPTs of one mail name.
struct TMailEnvelope {
  std::string from;
  std::vector<std::string> recipients;

  bool operator==(const TMailEnvelope&) const = default;
};

// The envelope SendMail would give `message`: its From, then its To, Cc and Bcc addresses.
TMailEnvelope EnvelopeOf(const TIdMessage& message);

class TPipelinedSender {
public:
  explicit TPipelinedSender(TIdSMTP& smtp) : smtp_(smtp) {}

  // The next mail's envelope, asked once this mail's final "." is out; none: no mail follows (or
  // it is not known yet).
  using NextEnvelope = std::function<std::optional<TMailEnvelope>()>;

  // Sends `message` (whose group may have gone out behind the previous mail); a mail given after
  // its group went out must be the mail of that envelope.
  void Send(TIdMessage& message, const NextEnvelope& next);

  // Whether a next mail's group is out with its replies unread: the connection can then only be
  // dropped (a Quit would be read as that mail's text).
  bool GroupWritten() const { return written_.has_value(); }

private:
  // Reads the group's replies; raises for the first that SendMail would have raised for.
  void ReadGroupReplies(std::size_t recipients);
  void WriteNextGroup(const NextEnvelope& next);

  TIdSMTP& smtp_;
  std::optional<TMailEnvelope> written_;  // the envelope whose group is out, its replies unread
};
