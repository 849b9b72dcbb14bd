#pragma once
// The one place where a mail transaction meets the server, for every run: Rset, Mail from, one RCPT
// per envelope address, Data, the message and the final ".". When the server offers PIPELINING
// (RFC 2920) the commands up to Data go as one group, and the next mail's group goes right behind
// the final ".", so a far server costs a mail one round trip; otherwise each command awaits its
// reply. Either way each reply is read in order and checked against its own command, and the
// result is a value: what became of each recipient, and whether the connection survived.
//
// Two policies say what a refusal does:
//  - EndAtRefusal (the plain run): the first reply that is not the one wanted (250, or 354 to Data)
//    ends the transaction, as SendMail's refusal does, and is kept in the outcome for the caller to
//    raise; a failure of the connection is raised as it came.
//  - PerRecipient (campaigns): each recipient is settled by its own reply (5xx refused, 4xx
//    deferred) and the others go on; a connection that fails leaves the mail deferred before the
//    final "." and uncertain after it, and is dropped.
// When the server announced a size limit (SIZE, RFC 1870), the mail is measured first, and one over
// the limit is not sent: its recipients are refused with the sizes as the reason, and no command
// of it goes out (when its commands went out behind the previous mail, their replies are read and
// the transaction ends without the mail). The commands themselves are as without the limit.
// In both, a 421 ends the connection (dropped, no Quit) and defers what was not settled; and a
// transaction given up after its Data was accepted is ended with a lone "." when no recipient was
// accepted (it reaches no one), else by dropping the connection (a "." would deliver the mail).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/delivery/MailEnvelope.h"
#include "app/delivery/ReplyOutcome.h"
#include "platform/Exception.h"

inline constexpr std::string_view SMailTooLarge =
    "The mail is %s bytes, more than the %s bytes the server takes (its SIZE limit); it was not sent";

// The plain run's failure for a mail over the server's size limit.
class EMailTooLarge : public EIdException {
public:
  using EIdException::EIdException;
};

// A mail over the server's limit, both in bytes.
struct TMailTooLarge {
  std::uint64_t size = 0;
  std::uint64_t limit = 0;

  // The reason, as SMailTooLarge words it.
  std::string Reason() const;
};

class TIdSMTP;
class TIdMessage;

enum class TRefusalPolicy { EndAtRefusal, PerRecipient };

struct TRecipientOutcome {
  std::string address;
  TDeliveryStatus status = TDeliveryStatus::Deferred;
  TSmtpReply reply;
};

// The first reply of a transaction that was not the one wanted, as the connection read it.
struct TRefusalReply {
  std::int16_t code = 0;
  std::string lastLine;
};

struct TTransactionOutcome {
  std::vector<TRecipientOutcome> recipients;  // in the order given
  bool connectionLost = false;  // lost, timed out or ended by a 421: it has to be opened again
  bool serviceClosing = false;  // the server said 421: it wants a pause before the next connection
  bool reachedData = false;     // the message went out (the transaction counts toward a connection's mails)
  std::optional<TRefusalReply> refusal;  // the first refusal, if any
  std::optional<TMailTooLarge> tooLarge;  // the mail was over the server's size limit and not sent
};

// Called with the recipients the server accepted, right before the final "." leaves.
using BeforeEndOfData = std::function<void(const std::vector<std::string>& accepted)>;
// Asked once the final "." is out: the envelope of the mail this connection sends next, when it
// is known and sure to follow; its group then goes out before the reply to the "." is read.
using NextEnvelope = std::function<std::optional<TMailEnvelope>()>;

// One per connection: it remembers whether the next mail's group is already out.
class TTransactionEngine {
public:
  TTransactionEngine(TIdSMTP& smtp, TRefusalPolicy policy) : smtp_(smtp), policy_(policy) {}

  // One transaction on the open connection. When a group went out behind the previous mail,
  // `envelope` must be the one it named (else the connection is dropped and std::logic_error raised).
  TTransactionOutcome Send(TIdMessage& message, const TMailEnvelope& envelope,
                           const BeforeEndOfData& beforeEndOfData = {}, const NextEnvelope& next = {});

  // Whether a next mail's group is out with its replies unread: the connection can then only be
  // dropped (a Quit would be read as that mail's text).
  bool GroupWritten() const { return written_.has_value(); }
  // The connection was opened anew or dropped: nothing of ours is out on it.
  void Forget() { written_.reset(); }

private:
  TIdSMTP& smtp_;
  TRefusalPolicy policy_;
  std::optional<TMailEnvelope> written_;  // the envelope whose group is out, its replies unread
};
