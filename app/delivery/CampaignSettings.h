#pragma once
// What shapes a campaign run beyond the message: how it meets failures and how fast it may go.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/recipients/EnvelopeAddress.h"
#include "app/delivery/RetrySchedule.h"

struct TCampaignSettings {
  // Record a mail refused for good and go on with the next line; retry deferred lines. Off: the
  // first line that is not delivered ends the run.
  bool keepGoing = false;
  int retries = 3;                   // tries of a deferred line after its first, and of a relay that does not answer
  TRetrySchedule waits;              // before each of those tries
  std::size_t maxPerConnection = 0;  // Quit and connect again after this many mails; 0: no limit
  double ratePerSecond = 0;          // the most mails a second; 0: no limit
  bool resendUncertain = false;      // send an uncertain line again (as deferred) instead of leaving it
  std::size_t connections = 1;       // connections sending at once (the shell adds them: TCampaign::AddConnection)
  bool spread = false;               // the connections open over the relays in turn, not all on the first
  // A recipient this finds a problem with is recorded refused without a transaction (and, unless
  // the run keeps going, ends it): the one check the plain run makes too.
  std::function<std::optional<std::string>(std::string_view)> addressProblem = EnvelopeAddressProblem;
  // Why a recipient is not to be mailed ("suppressed: hard-bounce since ..."): it is recorded
  // suppressed without a transaction. None: every recipient is mailed.
  std::function<std::optional<std::string>(std::string_view)> suppression;
  // A recipient an earlier line holds (or its own line, before it) is recorded "duplicate of line N"
  // without a transaction.
  bool skipDuplicates = false;
  // The MAIL FROM of the line at `index` (from 0): the signed bounce address. None: the message's From.
  std::function<std::string(std::size_t index)> envelopeSender;
};
