#include "app/cli/BouncesCommand.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include "app/cli/ExitCodes.h"
#include "app/cli/NewFile.h"
#include "app/cli/OptionReader.h"
#include "app/cli/UsageError.h"
#include "app/input/PasswordSource.h"
#include "app/input/StopSwitch.h"
#include "app/mailbox/BounceReader.h"
#include "app/mailbox/BounceSummary.h"
#include "app/mailbox/OpenMailbox.h"
#include "app/recipients/Csv.h"
#include "platform/PlatformMessages.h"

namespace {

// The order here, not the order typed, decides which names a refusal shows: --imap with --mbox is
// reported as "--mbox or --imap".
constexpr const char* kSources[] = {"--maildir", "--mbox", "--imap", "--pop3"};

// A refusal of what the operator gave, after the usage was understood: exit status 2, no usage.
class Refusal : public Exception {
public:
  using Exception::Exception;
};

}  // namespace

// The defaults quoted in these texts (3, 30 and 30) are plain words; the values in force are the
// fallbacks passed to Number, so change both together. The usage text repeats the first two.
std::vector<CommandOption> BouncesOptionRows() {
  using enum OptionGroup;
  using enum UsagePlace;
  return {
      {"--maildir", "DIR", "", Suppress, Required, "read the Maildir DIR (new/ and cur/)"},
      {"--mbox", "FILE", "", Suppress, Or, "read the mbox FILE, which is left as it is"},
      {"--imap", "URL", "", Suppress, Or, "read imaps://host[:port]/FOLDER, or imap:// with STARTTLS"},
      {"--pop3", "URL", "", Suppress, Or, "read pop3s://host[:port], or pop3:// with STARTTLS"},
      {"--store", "FILE", "", Suppress, Optional,
       "the suppression store (default $XDG_DATA_HOME/corvane/corvane.sqlite, or ~/.local/share/corvane/...)"},
      {"--soft-limit", "N", "", Suppress, Optional, "suppress after soft bounces on N days (default 3)"},
      {"--soft-days", "D", "", Suppress, Optional, "within D days (default 30)"},
      {"--dry-run", "", "", Suppress, Optional, "print every decision; change nothing, put nothing aside"},
      {"--report", "FILE", "", Suppress, Optional, "write every decision to the new CSV FILE"},
      {"--user", "NAME", "", Suppress, Optional, "log in to the IMAP or POP3 server as NAME"},
      {"--password-file", "FILE", "", Suppress, Nested,
       "the password is the first line of FILE; else CORVANE_PASSWORD, else asked for without echo"},
      {"--oauth2-token-file", "FILE", "", Suppress, Or, "the XOAUTH2 bearer token is the first line of FILE"},
      {"--ca-file", "FILE", "", Suppress, Optional, "trust the CA certificates in FILE beside the system's"},
      {"--tls-no-verify", "", "", Suppress, Optional, "accept any server certificate (said on standard error)"},
      {"--timeout", "SECONDS", "", Suppress, Optional, "how long to wait for each reply (default 30)"},
  };
}

namespace {

// Gives the fallback when the option is absent, else the value from `least` to 100000. The
// fallback itself is not checked against that range.
int Number(const std::map<std::string, std::string>& options, const std::string& name, int fallback, int least) {
  const auto found = options.find(name);
  if (found == options.end()) return fallback;
  int value = 0;
  const std::string& text = found->second;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is no digit, so "12x" parses as 12 but leaves
  // `end` short of the text's end and is refused. Empty text and a number too large for int come
  // back as an error.
  if (error != std::errc() || end != text.data() + text.size() || value < least || value > 100000)
    throw UsageError(name + " must be a whole number from " + std::to_string(least) + ", not '" + text + "'");
  return value;
}

struct BouncesArgs {
  std::map<std::string, std::string> options;
  std::string source;  // which of kSources
  TBounceReading reading;

  std::string Option(const std::string& name) const {
    const auto found = options.find(name);
    return found == options.end() ? std::string() : found->second;
  }
  TMailboxKind Kind() const {
    if (source == "--maildir") return TMailboxKind::Maildir;
    if (source == "--mbox") return TMailboxKind::Mbox;
    return source == "--imap" ? TMailboxKind::Imap : TMailboxKind::Pop3;
  }
  bool Remote() const { return IsRemoteMailbox(Kind()); }
};

// Reads and cross-checks the whole command line without opening anything. The first element must
// be the command word "bounces", since it is skipped unread.
BouncesArgs ParseBouncesArgs(const std::vector<std::string>& args) {
  BouncesArgs parsed;
  std::vector<std::string> operands;
  const auto rows = BouncesOptionRows();
  parsed.options = ReadOptions(std::span(args).subspan(1), rows, operands);
  if (!operands.empty()) throw UsageError("bounces takes no argument '" + operands.front() + "'");
  for (const char* source : kSources) {
    if (!parsed.options.contains(source)) continue;
    // A source found earlier in the loop means two mailboxes were named; one run reads one.
    if (!parsed.source.empty()) throw UsageError("read one mailbox: " + parsed.source + " or " + source);
    parsed.source = source;
  }
  if (parsed.source.empty()) throw UsageError("which mailbox? --maildir, --mbox, --imap or --pop3");
  if (parsed.Option(parsed.source).empty()) throw UsageError(parsed.source + " needs a value");
  parsed.reading.rule.softLimit = Number(parsed.options, "--soft-limit", 3, 1);
  parsed.reading.rule.softDays = Number(parsed.options, "--soft-days", 30, 1);
  parsed.reading.dryRun = parsed.options.contains("--dry-run");
  if (parsed.Remote() && !parsed.options.contains("--user")) throw UsageError(parsed.source + " needs --user NAME");
  // These options would have no effect on a local mailbox, so they are refused rather than
  // ignored. --timeout is not in the list and is accepted there.
  if (!parsed.Remote())
    for (const char* remoteOnly : {"--user", "--password-file", "--oauth2-token-file", "--ca-file", "--tls-no-verify"})
      if (parsed.options.contains(remoteOnly)) throw UsageError(std::string(remoteOnly) + " is for --imap and --pop3");
  if (parsed.options.contains("--password-file") && parsed.options.contains("--oauth2-token-file"))
    throw UsageError("--password-file or --oauth2-token-file, not both");
  // Called only for its check, so that a bad --timeout is a usage error whichever mailbox is read;
  // RemoteSettings reads the value again when it needs it.
  Number(parsed.options, "--timeout", 30, 1);
  return parsed;
}

// The login of a remote mailbox: a secret that cannot be had is bad input, as for `send`.
TRemoteMailboxSettings RemoteSettings(const BouncesArgs& args, std::ostream& err, int input) {
  TRemoteMailboxSettings settings;
  settings.url = args.Option(args.source);
  settings.user = args.Option("--user");
  settings.caFile = args.Option("--ca-file");
  settings.tlsNoVerify = args.options.contains("--tls-no-verify");
  settings.timeout = std::chrono::seconds(Number(args.options, "--timeout", 30, 1));
  // The warning is written before a secret is read, so it stands above any password prompt.
  if (settings.tlsNoVerify)
    err << "corvane bounces: warning: the server's certificate is not checked (--tls-no-verify)\n";
  // The parser has refused the two file options together, so one secret is filled in and the other
  // stays empty. The copy in `settings` outlives the local Secret; OpenRemote wipes it after the
  // login.
  if (args.options.contains("--oauth2-token-file")) {
    const Secret token = ReadSecretFile(args.Option("--oauth2-token-file"), "token file");
    settings.oauthToken.assign(token.View());
  } else {
    const Secret password = ObtainPassword(args.Option("--password-file"), input, err, settings.user, settings.url);
    settings.password.assign(password.View());
  }
  return settings;
}

// The report is written once the mailbox is read, when its decisions are committed and their
// messages put aside: a report that could not be written then would be lost, so its place is
// checked first.
void RefuseUnwritableReport(const std::string& path) {
  if (std::filesystem::exists(path)) throw Refusal(Format(SNewFileExists, {path}));
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (::access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) != 0)
    throw Refusal(Format(SNewFileFailed, {path, std::strerror(errno)}));
}

void PrintSummary(const TBounceCounts& counts, bool dryRun, std::ostream& out) {
  for (const std::string& line : BounceSummaryLines(counts, dryRun)) out << line << '\n';
}

int Run(const BouncesArgs& args, std::ostream& out, std::ostream& err, int input) {
  const std::string storePath = args.options.contains("--store") ? args.Option("--store") : TSuppressionStore::DefaultPath();
  const std::string reportPath = args.Option("--report");
  if (!reportPath.empty()) RefuseUnwritableReport(reportPath);
  if (args.reading.dryRun && !std::filesystem::exists(storePath))
    throw Refusal("There is no suppression store at " + storePath + ": no mail was sent with it");
  const TMailboxKind kind = args.Kind();
  const std::string location = args.Option(args.source);
  std::optional<TSuppressionStore> store;
  std::unique_ptr<TMailboxSource> source;
  TRemoteMailboxSettings login;
  try {
    store.emplace(storePath);
    if (IsRemoteMailbox(kind)) login = RemoteSettings(args, err, input);
    else source = OpenMailbox(kind, location, login);
  } catch (const std::exception& refused) {
    throw Refusal(refused.what());
  }
  // SIGINT, SIGTERM and SIGHUP end the reading before the next message, as they end a send in
  // order: what was decided is committed and put aside, POP3 quits (its deletions done), and the
  // summary and the report are written. A wait for the server is bounded by --timeout.
  TStopSwitch stop;
  const TSignalStop signals(stop);
  // A server that cannot be reached or refuses the login fails the run (exit 1), as a relay does
  // for `send`.
  if (!source) source = OpenMailbox(kind, location, login);
  TBounceReader reader(*store, args.reading);
  std::string report;
  if (!reportPath.empty())
    AppendCsvRecord(report, {"message", "report", "class", "address", "reason", "status", "campaign", "line"});
  const auto each = [&](const std::string& id, const TReportDecision& d) {
    if (args.reading.dryRun)
      out << id << '\t' << ReportClassName(d.kind) << '\t' << (d.address.empty() ? "-" : d.address) << '\t'
          << CampaignLine(d) << '\t' << d.reason << '\n';
    if (!reportPath.empty())
      AppendCsvRecord(report, {id, d.messageId, ReportClassName(d.kind), d.address, d.reason, d.status,
                               d.campaign ? std::to_string(d.campaign) : "", d.line ? std::to_string(d.line) : ""});
  };
  int status = ExitAllSent;
  try {
    if (!reader.Read(*source, each, [&stop] { return stop.Requested(); })) {
      err << "corvane bounces: stopped: the reading was interrupted (every decision before it is kept)\n";
      status = StopExitCode(stop.FirstCause());
    }
    source->Close();
  } catch (const std::exception& failure) {
    err << "corvane bounces: " << failure.what() << " (the decisions the summary counts are kept)\n";
    status = ExitRunFailed;
  }
  PrintSummary(reader.Counts(), args.reading.dryRun, out);
  if (!reportPath.empty()) {
    try {
      WriteNewFile(reportPath, report);
    } catch (const std::exception& failure) {
      err << "corvane bounces: " << failure.what() << '\n';
      status = ExitRunFailed;
    }
  }
  return status;
}

}  // namespace

std::string BouncesUsageText() {
  return "Usage: corvane bounces --maildir DIR|--mbox FILE|--imap URL|--pop3 URL [--store FILE]\n"
         "           [--soft-limit N] [--soft-days D] [--dry-run] [--report FILE]\n"
         "           [--user NAME [--password-file FILE | --oauth2-token-file FILE]] [--ca-file FILE]\n"
         "           [--tls-no-verify] [--timeout SECONDS]\n"
         "Reads delivery reports, complaints and unsubscribe requests traced to Corvane's mail (by the\n"
         "signed bounce address or the Message-ID) into the suppression store: a hard bounce, a complaint\n"
         "or an unsubscribe request suppresses at once; soft bounces on N days within D suppress\n"
         "(default 3 within 30). Each message so decided is then put aside (a Maildir's .Corvane.Processed,\n"
         "IMAP's Corvane/Processed, POP3 deletes it; an mbox is only read); other mail is not touched.\n";
}

int RunBouncesCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, int input) {
  // Help is recognised only as the sole argument; beside other options it goes to the parser like
  // any other word.
  if (args.size() == 2 && (args[1] == "--help" || args[1] == "-h" || args[1] == "help")) {
    out << BouncesUsageText();
    return ExitAllSent;
  }
  BouncesArgs parsed;
  try {
    parsed = ParseBouncesArgs(args);
  } catch (const UsageError& problem) {
    err << "corvane bounces: " << problem.Message() << "\n" << BouncesUsageText();
    return ExitBadInput;
  }
  try {
    // Refusal has to be caught ahead of std::exception, since the first matching clause wins and
    // the wider one would give status 1.
    return Run(parsed, out, err, input);
  } catch (const Refusal& refusal) {
    err << "corvane bounces: " << refusal.Message() << '\n';
    return ExitBadInput;
  } catch (const std::exception& failure) {
    err << "corvane bounces: " << failure.what() << '\n';
    return ExitRunFailed;
  }
}
