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
// the transaction ends without the mail; a chunked window stops short of it, and its turn refuses it
// unwritten). The commands themselves are as without the limit.
// When the server offers CHUNKING too (RFC 3030), a mail goes as Rset, Mail from, its RCPTs and its
// data in BDAT chunks, all without waiting, and the mails behind it follow the same way up to a
// window of kWindow transactions in flight, before the first one's replies are read: a far server
// then costs a window of mails one round trip. The window holds only each mail's envelope and
// bookkeeping (its bytes are on the wire), so its memory is bounded by kWindow envelopes and one
// chunk. Each mail's outcome is still what its own replies say, read in order when its turn comes;
// a connection lost after a mail's last chunk left makes it uncertain, and the mails behind it that
// had no last chunk out are deferred as if never tried.
//
// In both, a 421 ends the connection (dropped, no Quit) and defers what was not settled; and a
// transaction given up after its Data was accepted is ended with a lone "." when no recipient was
// accepted (it reaches no one), else by dropping the connection (a "." would deliver the mail).
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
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

// A mail to be written whole behind the one being sent, made for its turn in `message`.
struct TMailAhead {
  TIdMessage* message = nullptr;
  TMailEnvelope envelope;
  BeforeEndOfData beforeEndOfData;
};
// Asked, when chunking, for the mail `place` turns behind the one being sent (1 the next); it
// sets the message up for that mail. None when that mail is not known or not sure to follow.
using MailAhead = std::function<std::optional<TMailAhead>(std::size_t place)>;

class TMailInFlight;

// One per connection: it remembers whether the next mail's group is already out.
class TTransactionEngine {
public:
  // The most chunked transactions in flight on one connection.
  static constexpr std::size_t kWindow = 16;

  TTransactionEngine(TIdSMTP& smtp, TRefusalPolicy policy);
  ~TTransactionEngine();
  TTransactionEngine(const TTransactionEngine&) = delete;
  TTransactionEngine& operator=(const TTransactionEngine&) = delete;

  // One transaction on the open connection. When a group went out behind the previous mail, or the
  // mail went out whole (MailsInFlight), `envelope` must be the one it named (else the connection
  // is dropped and std::logic_error raised); a mail in flight is not written again, and its
  // outcome is that of its replies, or of the connection lost under it.
  TTransactionOutcome Send(TIdMessage& message, const TMailEnvelope& envelope,
                           const BeforeEndOfData& beforeEndOfData = {}, const NextEnvelope& next = {},
                           const MailAhead& ahead = {});

  // Whether a next mail's group or whole mails are out with their replies unread: the connection
  // can then only be dropped (a Quit would be read as that mail's text, or its replies unread).
  bool GroupWritten() const { return written_.has_value() || MailsInFlight(); }
  // Whether mails went out whole ahead of their turn: each must still be given to Send, in order,
  // for its outcome (the connection need not be open for that).
  bool MailsInFlight() const;
  // How many mails this connection can have out at once: kWindow when chunking, else 1.
  std::size_t Window() const;
  // The connection was opened anew or dropped: no group of ours is out on it.
  void Forget() { written_.reset(); }

private:
  TTransactionOutcome SendChunked(TIdMessage& message, const TMailEnvelope& envelope,
                                  const BeforeEndOfData& beforeEndOfData, const MailAhead& ahead);
  void WriteWhole(TMailInFlight& mail, TIdMessage& message, const BeforeEndOfData& beforeEndOfData);
  void FillWindow(const MailAhead& ahead);

  // How the connection under the window ended (a 421 or a failure while reading): the mails still
  // in it are settled by this.
  struct Broken {
    TSmtpReply reply;
    bool serviceClosing = false;
  };

  TIdSMTP& smtp_;
  TRefusalPolicy policy_;
  std::optional<TMailEnvelope> written_;  // the envelope whose group is out, its replies unread
  std::deque<std::unique_ptr<TMailInFlight>> window_;  // chunked mails out, oldest first
  std::optional<Broken> broken_;  // how the connection under the window ended, if it did
};
