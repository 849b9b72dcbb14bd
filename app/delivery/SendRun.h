#pragma once
// The send run behind "send mail", shared by the window and the headless command. It is Qt-free:
// a shell hands it what the operator typed and loaded, and hears back through SendRunReport.
#include <cstddef>
#include <string>
#include <string_view>

#include "app/delivery/ReplyOutcome.h"
#include "app/input/RunInput.h"
#include "platform/StringList.h"

class TIdSMTP;
class TIdMessage;
class TStopSwitch;

// How the run reports to its shell.
class SendRunReport {
public:
  virtual ~SendRunReport() = default;
  // The sent counter: "" when the run starts, then "1", "2", ... after each mail; show it at once.
  virtual void ShowSentCount(const std::string& text) = 0;
  // The whole box text, "Failed: " + the failure's message, modal: the run goes on (to its clean-up) when this returns.
  virtual void ShowFailure(const std::string& message) = 0;
  // Any other failure, shown as the platform's default error box shows it (the bare message).
  virtual void ShowError(const std::string& message) = 0;
  // The connection to `relay` ("host:port") could not be opened: nothing was sent.
  virtual void ShowConnectFailure(const std::string& /*relay*/, const std::string& message) { ShowError(message); }
  // The server's reply that settled the mail of list entry `entry` (from 0): the one to its data when
  // it was taken, the refusal when it was not. A mail that failed without a reply is not told here.
  virtual void ShowMailOutcome(std::size_t /*entry*/, const TSmtpReply& /*reply*/) {}
};

enum class SendRunOutcome {
  AllSent,        // every address line was sent (or skipped as blank)
  BadInput,       // refused before connecting: port, a field holding CR, LF or NUL, a bad sender, the
                  // list, a merge field, the unsubscribe URL, the DKIM key or domain
  ConnectFailed,  // connection or greeting failed; nothing sent
  SendFailed,     // a mail failed; the run stopped there
  Stopped,        // a stop request ended the run (StopSwitch.h)
};

struct SendRunResult {
  SendRunOutcome outcome = SendRunOutcome::AllSent;
  std::size_t sent = 0;       // mails sent in this run
  bool closeFailed = false;   // the closing "Quit" failed (reported through ShowError)
  std::size_t failedLine = 0;  // SendFailed: the index of the address line whose mail failed
  std::string failedLineText;  // and that line
};

// The checks every run makes on the settings as typed, before anything is built, so that a typed
// line break never reaches a command or header and a sender that is no address never reaches MAIL
// FROM: host, subject and sender on one line each (Exception), the port an integer in 1..65535
// (EConvertError), the sender an envelope address (EIdEnvelopeAddress). Then sets `smtp`'s Host
// (as typed) and Port, or both from a host typed as "host:port" or "[IPv6]:port" (Relay.h).
void ApplySettings(TIdSMTP& smtp, const SendRunInput& input);

// The number of mails the address lines make: a line that yields no recipient (empty, blank or
// only commas) is skipped, not sent.
std::size_t MailCount(const TStringList& addressLines);

// The entries of the input's list (lines, or rows of a CSV list) and the mails they make; both 0
// for a list that cannot be read, which the run refuses.
struct ListCounts {
  std::size_t entries = 0;
  std::size_t mails = 0;
};
ListCounts CountList(const SendRunInput& input);

// The "send mail" run. Empties the counter; checks the host, the port (an integer in 1..65535) and
// the subject and sender (no CR, LF or NUL; the sender's address fit for MAIL FROM), then sets
// `smtp`'s Host and Port; builds the message (see BuildMessage.h) with the page's folder as working
// directory, and checks what the mail settings ask for (the list, merge fields, the DKIM key);
// opens one connection and sends the message once per entry of the list that yields recipients,
// made for that entry (MailMerge.h) and signed when DKIM is set, counting each mail sent. Before
// each mail the entry's recipients are checked (and converted for a server without SMTPUTF8, see
// EnvelopeCheck.h): an entry that yields an address unfit for RCPT TO fails like a refused mail.
// The first failure ends the loop with ShowFailure. The connection is always closed and the
// message released; a failure to connect (to ShowConnectFailure), then a failure to close (to
// ShowError) are told afterwards. Each mail settled by a reply goes to ShowMailOutcome.
// A refused setting goes
// to ShowError before anything is built. Input and `imageExtensions` are left unchanged.
// With a `stop` switch, a request is looked at between mails: the run ends there (Stopped) and says
// QUIT. An immediate one (the second request) shuts the socket down, so the mail in flight is
// abandoned without its final "." and no failure is shown for it; the connection is dropped.
SendRunResult RunSend(TIdSMTP& smtp, const TStringList& imageExtensions, const SendRunInput& input,
                      SendRunReport& report, TStopSwitch* stop = nullptr);
