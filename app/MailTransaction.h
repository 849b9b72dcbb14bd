#pragma once
// One mail transaction of a campaign run, whose result is a value: what became of each recipient
// and whether the connection survived. It never raises for a refusal or a lost connection, so the
// run's loop decides what to do next from the value alone.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/ReplyOutcome.h"

class TIdSMTP;
class TIdMessage;

struct TRecipientOutcome {
  std::string address;
  TDeliveryStatus status = TDeliveryStatus::Deferred;
  TSmtpReply reply;
};

struct TTransactionOutcome {
  std::vector<TRecipientOutcome> recipients;  // in the order given
  bool connectionLost = false;  // lost, timed out or ended by a 421: it has to be opened again
  bool serviceClosing = false;  // the server said 421: it wants a pause before the next connection
  bool reachedData = false;     // the message went out (the transaction counts toward a connection's mails)
};

// Called with the recipients the server accepted, right before the final "." leaves.
using BeforeEndOfData = std::function<void(const std::vector<std::string>& accepted)>;

// Rset, Mail from, one RCPT per envelope address (each reply kept), Data, the message and the
// final "." on an open connection. Refusals (5xx) make refused recipients, 4xx deferred ones; a
// failure of the connection before the final "." leaves the mail deferred, after it uncertain. The
// connection is dropped (no Quit) when it failed or the server said 421. Failures that are not the
// connection's (a failed authentication, an image that cannot be read) are raised after the
// connection is dropped. When the server offers PIPELINING, the commands up to Data go as one group
// and the mail costs two round trips instead of four or more (one with `ahead`); the outcomes stay the same.
//
// With `ahead`, a pipelined transaction can also save the next mail its first round trip: right
// after the final "." it asks for the next mail's envelope on this connection and, when there is
// one, writes that mail's group before the reply to the "." is read.
struct TGroupAhead {
  // In: this transaction's group already went out behind the previous mail's final ".".
  bool groupWritten = false;
  // Asked once the final "." is out: the next mail's envelope, or none.
  std::function<std::optional<std::vector<std::string>>()> nextEnvelope;
  // Out: the next mail's group went out (it is to be read by the next transaction on this connection).
  bool nextWritten = false;
};
TTransactionOutcome RunMailTransaction(TIdSMTP& smtp, TIdMessage& message, const std::vector<std::string>& envelope,
                                       const BeforeEndOfData& beforeEndOfData, TGroupAhead* ahead = nullptr);
