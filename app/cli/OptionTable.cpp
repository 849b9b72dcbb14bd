/*
 * Holds the command's options as data: each row gives an option's name, its argument, its group,
 * its place in the usage line and its help. Four functions build the rows by group, AllOptions
 * joins them, and CommandOptions keeps the joined list for the life of the program. The argument
 * reader looks names up in that list and the manual page prints its texts, so a change to a row
 * reaches both. Defaults and limits in the help are mostly taken from the constants and settings
 * that define them, which keeps the text in step with the values.
 */
#include "app/cli/OptionTable.h"

#include <algorithm>
#include <vector>

#include "app/cli/SecurityOptions.h"
#include "app/delivery/CampaignSettings.h"
#include "app/delivery/Relay.h"
#include "app/input/MailSettings.h"
#include "app/input/RunInput.h"
#include "app/input/StopSwitch.h"
#include "app/suppression/BounceTag.h"

namespace {

using enum OptionGroup;
using enum UsagePlace;

// Copies the view into a std::string before joining, and returns a string of its own, so the
// result can be built into a help text with + and does not depend on the argument's lifetime.
std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// The rows for what is sent and where. They come from a function because several help texts are
// put together at run time from the default values.
std::vector<CommandOption> RunOptions() {
  // The columns are name, argument, choices, group, usage place and help. A flag leaves argument
  // and choices empty, as --allow-outside does; --inline-images fills both, with MODE and
  // "classic|html". The order of the rows is the order in which the manual page lists them within
  // the section. A newline inside a help text is a deliberate line break there: --inline-images
  // has one, so its two modes each begin on a new line.
  return {
      {"--list", "FILE", "", Run, Required, "the address list, one recipient entry per line"},
      {"--page", "FILE", "", Run, Required, "the HTML page"},
      {"--subject", "TEXT", "", Run, Optional, "the subject (default " + Quoted(DefaultSubject) + ")"},
      {"--host", "HOST", "", Run, Optional,
       "the SMTP server (default " + Quoted(DefaultHost) +
           "); several as A,B,... make a campaign run, the relays tried in turn when a connection cannot be made; "
           "each may name its own port (host:port, [IPv6]:port), else --port is its port"},
      {"--port", "PORT", "", Run, Optional, "its port, 1 to 65535 (default " + std::string(DefaultPort) + ")"},
      {"--from", "ADDRESS", "", Run, Optional, "the sender (default " + Quoted(DefaultSender) + ")"},
      {"--inline-images", "MODE", "classic|html", Run, Optional,
       "classic (the default): the src=\"file.jpg\" rules above; local images they miss are listed on standard "
       "error before the run, and go as links.\n"
       "html: the page is read as HTML, and every local image it shows goes along (src, srcset, background, "
       "<input type=image>, CSS url(), Outlook's conditional comments; .jpg .jpeg .gif .bmp .png .webp .svg, typed "
       "by their content), each file once; only the references change in the page. A missing image, or one "
       "outside the page's folder, stops the run before it connects."},
      {"--allow-outside", "", "", Run, Optional, "with --inline-images html: send images outside the page's folder too"},
      {"--config", "FILE", "", Run, Optional,
       "take the defaults of these options from FILE instead of $XDG_CONFIG_HOME/corvane/corvane.conf "
       "(~/.config/corvane/corvane.conf): a line \"name = value\" or a flag's \"name\" each, the command line "
       "winning; a password is refused there"},
      {"--no-chunking", "", "", Run, Optional,
       "send each mail after DATA even when the server offers CHUNKING; by default a server that offers "
       "CHUNKING and PIPELINING gets the mails in BDAT chunks, several mails out before their replies"},
      {"--replace-unmappable", "", "", Run, Optional,
       "send a character the code page cannot hold (one written in UTF-8 into a Big5 or Latin-1 subject, sender "
       "or page) as \"?\"; without it such a character stops the run before it connects, named"},
      {"--send-anyway", "", "", Run, Optional,
       "send a mail whose content check (as corvane check makes it) found an error, such as a link to a file on "
       "this machine; without it the run lists the errors and stops before it connects. Warnings are listed and "
       "the run goes on either way"},
      {"--spamassassin", "", "", Run, Optional,
       "corvane check only (send leaves it, so a configuration file may set it): score the mail as it will go out (its first recipient's) with SpamAssassin's local "
       "tests (spamassassin -t -L) and report the score and the rules that weigh most"},
  };
}

// The rows for what a mail carries beyond the page. The three DKIM texts read as one sentence,
// running on from domain to selector to key, so these rows have to stay together and in this
// order; a row put between them would break the sentence in the manual page.
std::vector<CommandOption> MailOptions() {
  // --attach is the one row in the table that sets the last column, repeatable. Given twice, with
  // a.pdf and b.pdf, both values are kept in order and OptionValues returns them. For the other
  // options a later value replaces the earlier: "--port 25 --port 587" leaves 587.
  return {
      {"--message-id", "", "", Mail, Optional,
       "a Message-ID of 128 random bits at the sender's domain, new for every mail"},
      {"--list-unsubscribe", "URL", "", Mail, Optional,
       "a List-Unsubscribe header with the https: or mailto: URL, which may hold merge fields such as {{email}}; "
       "an https URL also gets List-Unsubscribe-Post for one-click unsubscribing (RFC 8058)"},
      {"--text-from-html", "", "", Mail, Optional, "the text/plain part holds the page's text instead of nothing"},
      {"--dkim-domain", "DOMAIN", "", Mail, Optional,
       "sign every mail with DKIM (relaxed/relaxed) for DOMAIN, the sender's domain or one above it,"},
      {"--dkim-selector", "SELECTOR", "", Mail, Joined,
       "under SELECTOR (the public key is the TXT record SELECTOR._domainkey.DOMAIN),"},
      {"--dkim-key", "FILE", "", Mail, Joined,
       "with the private key in the PEM FILE: RSA of 2048 bits or more, or Ed25519; the three go together"},
      {"--list-format", "FORMAT", "lines|csv", Mail, Optional,
       "\"lines\" (default): one recipient entry per line; \"csv\": a CSV list with a header row, whose columns "
       "are merge fields: {{column}} in the subject, the page and the unsubscribe URL becomes the row's value"},
      {"--address-column", "NAME", "", Mail, Optional,
       "the CSV column that holds the address (default " + Quoted(DefaultAddressColumn) + ")"},
      {"--attach", "FILE", "", Mail, Optional,
       "attach the regular FILE to every mail, typed by its content; give it again for more files", true},
  };
}

// The rows for encryption, login and time limits. Order matters here as well: --auth and
// --password-file are Nested and come right after --user, the login they belong to, and
// --oauth2-token-file is marked Or and follows --password-file, to which it is the alternative.
std::vector<CommandOption> SecurityOptionRows() {
  // The help of --tls holds three newlines and so prints as four lines, one for each mode. The
  // implicit port comes from ImplicitTlsPort, but the time limits of 120 and 600 seconds are typed
  // into the text, so whoever changes those defaults has to change the words here too.
  return {
      {"--tls", "MODE", "none|starttls|implicit|auto", Security, Optional,
       "auto (default): STARTTLS when the server offers it, else plain SMTP;\n"
       "starttls: STARTTLS required, the run fails before any mail without it;\n"
       "implicit: TLS from the first byte (port " + std::string(ImplicitTlsPort) + " unless --port is given);\n"
       "none: plain SMTP only"},
      {"--tls-no-verify", "", "", Security, Optional,
       "accept any server certificate (said on standard error at every run)\n"
       "The certificate must name the host as given with --host. Under auto without a login, a certificate "
       "that does not verify is accepted with a warning (encrypted, but the server is not authenticated); "
       "with a login it must verify."},
      {"--ca-file", "FILE", "", Security, Optional,
       "trust the CA certificates in FILE (PEM) instead of the system's store"},
      {"--user", "NAME", "", Security, Optional, "log in as NAME right after the greeting, before any mail"},
      {"--auth", "MECHANISM", "plain|login|xoauth2", Security, Nested,
       "plain, login or xoauth2 (default: the best the server offers, PLAIN before LOGIN)"},
      {"--password-file", "FILE", "", Security, Nested,
       "the password is the first line of FILE; without it the password comes from the environment variable "
       "CORVANE_PASSWORD, or is asked for (without echo) when standard input is a terminal. It is never taken "
       "from the command line, and a login in the clear is refused except to a loopback address."},
      {"--oauth2-token-file", "FILE", "", Security, Or, "the XOAUTH2 bearer token is the first line of FILE"},
      {"--connect-timeout", "SECONDS", "", Security, Optional, "how long connecting may take (default 120)"},
      {"--timeout", "SECONDS", "", Security, Optional,
       "how long to wait for each reply, the greeting and the TLS handshake, and for each write to a server "
       "that stops reading (default 600)"},
  };
}

// The rows for campaign runs. --resume stands directly after --journal, whose file it goes on
// with, and --bounce-separator after --bounce-address; both are Nested, so a new row should not be
// put between such a pair.
std::vector<CommandOption> CampaignOptions() {
  // A default-constructed settings object supplies the numbers for --retries and --connections, so
  // the help states what a run uses when the option is left out, without a second copy of the
  // value.
  const TCampaignSettings defaults;
  // The upper limits in the texts come from the code that owns them: connections from
  // TStopSwitch::MaxSockets, turns per relay from MaxRelayWeight, and the length of the local part
  // from TBounceAddress::MaxLocalPart. Raising one of these changes the help with it.
  return {
      {"--keep-going", "", "", Campaign, Optional,
       "record a mail refused for good (5xx), or a line that cannot be an address, and go on; retry deferred "
       "ones (4xx, a lost connection, a time-out) after the rest"},
      {"--retries", "N", "", Campaign, Optional,
       "tries of a deferred line after its first, waiting about 5 s, 30 s, 2 min (default " +
           std::to_string(defaults.retries) + "); also how often an unanswering relay list is tried again"},
      {"--max-per-connection", "N", "", Campaign, Optional, "say QUIT and connect again after N mails"},
      {"--connections", "N", "", Campaign, Optional,
       "send over N connections at once (1 to " + std::to_string(TStopSwitch::MaxSockets) + ", default " +
           std::to_string(defaults.connections) +
           "), each taking the next line; counts, journal, retries and --rate are the whole run's"},
      {"--spread", "", "", Campaign, Optional,
       "with several relays in --host: the connections open over them in turn (the first connection on the "
       "first relay, the second on the second, ...; a relay written host*N, N up to " +
           std::to_string(MaxRelayWeight) +
           ", gets N turns in each round), each passing to the next relay when its own does not answer; a relay "
           "that fails to connect is set aside for a minute (doubling with each failure in a row, up to 15 min) "
           "while the others take its lines; the summary counts each relay's mails"},
      {"--rate", "R", "", Campaign, Optional, "at most R mails, R as N/s, N/min or N/h"},
      {"--journal", "FILE", "", Campaign, Optional,
       "a CSV file with one row per outcome (time, line, recipients, status, reply code, enhanced status code, "
       "reply text, chain; with several relays a relay column before the chain); statuses delivered, refused, deferred, uncertain (connection lost after the final "
       "\".\"); one run at a time uses it"},
      {"--resume", "", "", Campaign, Nested,
       "go on with the run of --journal FILE: skip lines delivered or refused, retry deferred ones; refused while "
       "another run uses it, when it was edited, or when the list, page, subject, sender or attachments differ"},
      {"--resend-uncertain", "", "", Campaign, Optional, "send uncertain lines again instead of leaving them"},
      {"--suppress", "", "", Campaign, Optional,
       "leave out the addresses and domains the suppression store holds (see corvane suppress --help): each is "
       "recorded suppressed with its reason, and a line's other recipients get the mail"},
      {"--store", "FILE", "", Campaign, Optional,
       "the suppression store (implies --suppress; default $XDG_DATA_HOME/corvane/corvane.sqlite, or "
       "~/.local/share/corvane/corvane.sqlite)"},
      {"--skip-duplicates", "", "", Campaign, Optional,
       "send each address once: where an earlier line holds it, it is recorded \"duplicate of line N\" (every run "
       "names such addresses on standard error before it starts)"},
      {"--bounce-address", "ADDRESS", "", Campaign, Optional,
       "every mail's MAIL FROM is ADDRESS with a signed tag, local+TAG@domain (VERP; the From header stays), "
       "naming its campaign and line; each mail's tag and Message-ID are kept in the store, and every mail gets a "
       "Message-ID. The local part may have at most " + std::to_string(TBounceAddress::MaxLocalPart) +
           " octets; the relay and the mailbox must take its sub-addresses"},
      {"--bounce-separator", "C", "+|-|=", Campaign, Nested, "what stands between the local part and the tag (default +)"},
  };
}

// Joins the groups into one table. Nothing checks for a name used twice; the lookups stop at the
// first match, so a second row with the same name would be listed in the manual page but never be
// found.
std::vector<CommandOption> AllOptions() {
  std::vector<CommandOption> options;
  // The braces make an initializer list of four temporary vectors, which lives until the loop
  // ends. Its elements are const, so the rows are copied rather than moved, a cost paid once
  // because CommandOptions calls this a single time.
  for (auto&& group : {RunOptions(), MailOptions(), SecurityOptionRows(), CampaignOptions()})
    options.insert(options.end(), group.begin(), group.end());
  return options;
}

// The section titles, in the order the manual page prints them. An option is matched to its title
// by the group value and not by position, so a new OptionGroup needs a row here as well as its
// options, or the page leaves those options out.
constexpr OptionGroupTitle kGroups[] = {
    {Run, "What the run sends"},
    {Mail, "What each mail carries beyond the page (none of it without these options)"},
    {Security, "Encryption (TLS) and login"},
    {Campaign, "Campaign runs (any of these options, or several relays in --host)"},
};

}  // namespace

// Gives a view of the table, not a copy. The view and pointers to its rows may be kept, as the
// vector behind them is const and is never resized.
std::span<const CommandOption> CommandOptions() {
  // Built at the first call, which the language makes safe even when several threads arrive
  // together; later calls return the same rows.
  static const std::vector<CommandOption> options = AllOptions();
  return options;
}

// The array has static storage, so this view stays valid too.
std::span<const OptionGroupTitle> OptionGroups() { return kGroups; }

// Finds an option by its exact name, dashes included: "--list" is found, while "list" and
// "--list=a.txt" give null. The caller must test for null before using the result.
const CommandOption* FindOption(std::string_view name) {
  const auto options = CommandOptions();
  // The last argument is a projection: the search compares the name member of each row with the
  // wanted name, in table order.
  const auto found = std::ranges::find(options, name, &CommandOption::name);
  // The address is that of the row in the static table, not of anything in the local span, so it
  // outlives this call.
  return found == options.end() ? nullptr : &*found;
}
