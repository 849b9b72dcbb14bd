#include "app/cli/HeadlessCommand.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string_view>

#include "app/cli/BouncesCommand.h"
#include "app/cli/CampaignCommand.h"
#include "app/cli/CheckReport.h"
#include "app/cli/ConfigFile.h"
#include "app/cli/CommandHelp.h"
#include "app/cli/DuplicatesNote.h"
#include "app/cli/FailedLineNote.h"
#include "app/cli/OptionReader.h"
#include "app/cli/OptionTable.h"
#include "app/page/InlineImages.h"
#include "app/input/MemoText.h"
#include "app/page/ImagesOutsideFolder.h"
#include "app/page/MissedImages.h"
#include "app/cli/SecurityOptions.h"
#include "app/cli/SendPreflight.h"
#include "app/cli/SpamAssassinReport.h"
#include "app/cli/SuppressCommand.h"
#include "app/delivery/SendRun.h"
#include "app/input/StopSwitch.h"
#include "app/cli/UnmappableText.h"
#include "app/cli/UsageError.h"
#include "platform/Exception.h"
#include "smtp/IdSMTP.h"

namespace {

struct SendOptions {
  std::string listPath;
  std::string pagePath;
  SendRunInput input;
  std::map<std::string, std::string> options;  // every option as given, the campaign's among them
  SecurityOptions security;
  std::string configPath;  // the configuration file read, or empty
};

// The options of the configuration file (--config FILE, else the default one when it exists) with
// the command line's over them; `configPath` becomes the file read.
std::map<std::string, std::string> WithConfigFile(std::map<std::string, std::string> given, std::string& configPath) {
  const bool named = given.contains("--config");
  const std::optional<std::string> path = named ? given["--config"] : DefaultConfigPath();
  if (!path) return given;
  const auto fromFile = ReadConfigFile(*path, named);
  if (!fromFile) return given;
  configPath = *path;
  return WithCommandLine(*fromFile, given);
}

InlineImageMode InlineImageModeOption(const std::string& value) {
  if (value == "classic") return InlineImageMode::Classic;
  if (value == "html") return InlineImageMode::Html;
  throw UsageError("--inline-images must be classic or html, not '" + value + "'");
}

void ReadMailSettings(std::map<std::string, std::string>& options, MailSettings& mail) {
  mail.messageId = options.contains("--message-id");
  mail.textFromHtml = options.contains("--text-from-html");
  mail.listUnsubscribe = options["--list-unsubscribe"];
  mail.dkim = {options["--dkim-domain"], options["--dkim-selector"], options["--dkim-key"]};
  if (mail.dkim.Enabled() && (mail.dkim.domain.empty() || mail.dkim.selector.empty() || mail.dkim.keyFile.empty()))
    throw UsageError("--dkim-domain, --dkim-selector and --dkim-key go together");
  const std::string format = options.contains("--list-format") ? options["--list-format"] : "lines";
  if (format != "lines" && format != "csv") throw UsageError("--list-format is 'lines' or 'csv', not '" + format + "'");
  mail.listFormat = format == "csv" ? ListFormat::Csv : ListFormat::Lines;
  if (options.contains("--address-column")) {
    if (mail.listFormat != ListFormat::Csv) throw UsageError("--address-column needs --list-format csv");
    mail.addressColumn = options["--address-column"];
  }
  // The run works in the page's folder; the files are the caller's, named from where it started.
  for (const std::string& file : OptionValues(options["--attach"]))
    mail.attachments.push_back(file.empty() ? file : std::filesystem::absolute(file).string());
}

// Files named on the command line are the caller's, relative to the folder the command started in,
// but the run works in the page's folder (its images' paths are relative to it). The list, the page,
// the journal and the password and token files are opened before the run moves, under the names
// typed (which their messages show); the DKIM key, the CA file and the suppression store are read
// once it has moved, so they are made absolute first.
void AnchorFilePaths(std::map<std::string, std::string>& options) {
  for (const char* name : {"--dkim-key", "--ca-file", "--store"}) {
    const auto found = options.find(name);
    if (found != options.end() && !found->second.empty())
      found->second = std::filesystem::absolute(found->second).string();
  }
}

// `check` reads the options of `send`; only its list may be left out.
SendOptions ParseSendOptions(const std::vector<std::string>& args, bool listRequired = true) {
  SendOptions send;
  auto options = WithConfigFile(ReadOptions(std::span(args).subspan(1)), send.configPath);  // after "send"
  AnchorFilePaths(options);
  for (const CommandOption& option : CommandOptions())
    if (option.usage == UsagePlace::Required && !options.contains(std::string(option.name)) &&
        (listRequired || option.name != "--list"))
      throw UsageError(std::string(option.name) + " is required");
  send.listPath = options["--list"];
  send.pagePath = options["--page"];
  if (options.contains("--subject")) send.input.subject = options["--subject"];
  if (options.contains("--host")) send.input.host = options["--host"];
  if (options.contains("--port")) send.input.portText = options["--port"];
  if (options.contains("--from")) send.input.sender = options["--from"];
  if (options.contains("--inline-images")) send.input.inlineImages = InlineImageModeOption(options["--inline-images"]);
  send.input.allowImagesOutsideFolder = options.contains("--allow-outside");
  ReadMailSettings(options, send.input.mail);
  send.security = ParseSecurityOptions(options);
  if (send.security.security.tls == SmtpTls::Implicit && !options.contains("--port"))
    send.input.portText = ImplicitTlsPort;
  send.options = std::move(options);
  return send;
}

// `stream` with any failed state an earlier write left cleared (a reader gone from a pipe), so that
// each line is tried on its own: one that cannot be written is dropped, and the run goes on.
std::ostream& Writable(std::ostream& stream) {
  stream.clear();
  return stream;
}

// Progress on the error stream: one line rewritten in place on a terminal, a line per mail otherwise.
// A line that cannot be written is dropped.
class CommandReport : public SendRunReport {
public:
  CommandReport(std::ostream& err, bool terminal, std::size_t mails) : err_(err), terminal_(terminal), mails_(mails) {}

  void ShowSentCount(const std::string& text) override {
    if (text.empty()) return;
    line_.clear();
    line_ += terminal_ ? "\rsent " : "sent ";
    line_ += text;
    line_ += " of ";
    line_ += std::to_string(mails_);
    if (!terminal_) line_ += '\n';
    Writable(err_).write(line_.data(), static_cast<std::streamsize>(line_.size()));
    err_.flush();
    lineOpen_ = terminal_;
  }
  void ShowFailure(const std::string& message) override { Say(message); }
  void ShowError(const std::string& message) override { Say(message); }
  // Ends the updating line before anything else is written below it.
  void EndLine() {
    if (lineOpen_) Writable(err_) << '\n';
    lineOpen_ = false;
  }

private:
  void Say(const std::string& message) {
    EndLine();
    Writable(err_) << message << '\n';
  }

  std::ostream& err_;
  bool terminal_;
  std::size_t mails_;
  std::string line_;  // reused for every progress line
  bool lineOpen_ = false;
};

int ExitCode(const SendRunResult& result, const TStopSwitch& stop) {
  switch (result.outcome) {
    case SendRunOutcome::Stopped: return StopExitCode(stop.FirstCause());
    case SendRunOutcome::BadInput: return ExitBadInput;
    case SendRunOutcome::ConnectFailed:
    case SendRunOutcome::SendFailed: return ExitRunFailed;
    case SendRunOutcome::AllSent: break;
  }
  return result.closeFailed ? ExitRunFailed : ExitAllSent;
}

void PrintSummary(std::ostream& out, const SendRunResult& result, std::size_t mails, std::size_t lines,
                  const SendRunInput& input) {
  out << "Sent " << result.sent << " of " << mails << (mails == 1 ? " mail" : " mails") << " through "
      << input.host << ":" << input.portText;
  if (lines > mails) out << " (" << lines - mails << " blank address " << (lines - mails == 1 ? "line" : "lines") << " skipped)";
  out << ".\n";
}

// The classic rules' blind spots and the files they send from outside the page's folder, before
// the run, which goes on as it always has.
void WarnOfClassicImages(const SendRunInput& input, std::ostream& err) {
  if (input.inlineImages != InlineImageMode::Classic) return;
  const TStringList extensions = BuildImageExtensions();
  for (const TMissedImage& image : FindMissedImages(input.pageLines, input.pageFolder, extensions))
    err << "corvane send: warning: " << DescribeMissedImage(image)
        << " will show as a broken image (the classic image rules miss it; --inline-images html sends it)\n";
  for (const TOutsideImage& image : FindImagesOutsideFolder(input.pageLines, input.pageFolder, extensions))
    err << "corvane send: warning: " << DescribeOutsideImage(image)
        << ", outside the page's folder: every mail carries it (--inline-images html refuses it)\n";
}

int RunSendCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool errIsTerminal) {
  SendOptions send;
  try {
    send = ParseSendOptions(args);
  } catch (const UsageError& problem) {
    err << "corvane send: " << problem.Message() << "\n" << UsageText();
    return ExitBadInput;
  }
  // A campaign reads its list as it goes: a long list is never held whole.
  const bool campaign = WantsCampaign(send.options, send.input.host);
  try {
    if (!campaign) send.input.addressLines = LoadAddressLines(send.listPath);
    send.input.pageLines = LoadMemoLines(send.pagePath);
  } catch (const std::exception& failure) {
    err << failure.what() << '\n';
    return ExitBadInput;
  }
  try {
    KeepToTheCodePages(send.input, send.options.contains(ReplaceUnmappableOption));
  } catch (const Exception& unmappable) {
    err << "corvane send: " << unmappable.Message() << '\n';
    return ExitBadInput;
  }
  send.input.pageFolder = std::filesystem::path(send.pagePath).parent_path().string();
  WarnOfClassicImages(send.input, err);
  if (!PassesSendPreflight(send.input, send.options.contains(SendAnywayOption), err)) return ExitBadInput;
  if (campaign) return RunCampaignCommand(send.options, send.listPath, send.input, send.security, out, err, errIsTerminal);

  NoteDuplicates(send.input, err);

  const ListCounts counts = CountList(send.input);
  CommandReport report(err, errIsTerminal, counts.mails);
  TIdSMTP smtp;
  smtp.UseChunking = !send.options.contains("--no-chunking");
  std::optional<SecuritySetup> security;
  try {
    security.emplace(smtp, send.security, send.input.host, STDIN_FILENO, err);
  } catch (const std::exception& failure) {
    err << failure.what() << '\n';
    return ExitBadInput;
  }
  smtp.OnSecurityWarning = [&report](const std::string& text) { report.ShowError(text); };
  TStopSwitch stop;
  const TSignalStop signals(stop);
  const SendRunResult result = RunSend(smtp, BuildImageExtensions(), send.input, report, &stop);
  report.EndLine();
  if (result.outcome == SendRunOutcome::SendFailed) Writable(err) << FailedLineNote(result, send.listPath) << '\n';
  if (result.outcome == SendRunOutcome::Stopped) Writable(err) << "Stopped: the run was interrupted.\n";
  if (result.outcome != SendRunOutcome::BadInput)
    PrintSummary(Writable(out), result, counts.mails, counts.entries, send.input);
  return ExitCode(result, stop);
}

std::string ConfigFileNote(const std::string& path) {
  if (!path.empty()) return "the defaults were read from " + path;
  const std::optional<std::string> standard = DefaultConfigPath();
  return standard ? "no configuration file (" + *standard + " does not exist)" : "no configuration file";
}

// What a sender should know before sending, without connecting: exit 0, 1 with warnings, 2 with errors.
int RunCheckCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  SendOptions send;
  try {
    send = ParseSendOptions(args, false);
    if (!send.listPath.empty()) send.input.addressLines = LoadAddressLines(send.listPath);
    send.input.pageLines = LoadMemoLines(send.pagePath);
  } catch (const UsageError& problem) {
    err << "corvane check: " << problem.Message() << "\n" << UsageText();
    return ExitBadInput;
  } catch (const std::exception& failure) {
    err << failure.what() << '\n';
    return ExitBadInput;
  }
  send.input.pageFolder = std::filesystem::path(send.pagePath).parent_path().string();
  std::vector<CheckFinding> findings = CheckSend(send.input);
  try {
    SendRunInput kept = send.input;
    KeepToTheCodePages(kept, false);
  } catch (const Exception& unmappable) {
    findings.push_back({CheckSeverity::Error, unmappable.Message(), ReplaceUnmappableOption});
  }
  if (send.options.contains("--spamassassin")) {
    try {
      for (CheckFinding& finding : SpamAssassinFindings(FirstMail(send.input))) findings.push_back(std::move(finding));
    } catch (const std::exception&) {
      // A mail that cannot be built is an error among the findings already.
    }
  }
  std::stable_sort(findings.begin(), findings.end(),
                   [](const CheckFinding& a, const CheckFinding& b) { return a.severity > b.severity; });
  findings.push_back({CheckSeverity::Note, ConfigFileNote(send.configPath), {}});
  PrintCheckReport(findings, out);
  return CheckExitStatus(findings);
}

}  // namespace

bool IsHeadlessCommand(const std::vector<std::string>& args) { return !args.empty(); }

int RunHeadlessCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                       bool errIsTerminal) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h" || args[0] == "help")) {
    const std::optional<std::string> config = DefaultConfigPath();
    std::error_code ignored;
    out << HelpText() << "\nConfiguration file: "
        << (!config ? "none ($XDG_CONFIG_HOME and $HOME are not set)"
                    : *config + (std::filesystem::exists(*config, ignored) ? " (read)" : " (not there)"))
        << '\n';
    return ExitAllSent;
  }
  if (args.size() == 1 && args[0] == "--version") {
    out << VersionText() << '\n';
    return ExitAllSent;
  }
  if (!args.empty() && args[0] == "send") return RunSendCommand(args, out, err, errIsTerminal);
  if (!args.empty() && args[0] == "check") return RunCheckCommand(args, out, err);
  if (!args.empty() && args[0] == "suppress") return RunSuppressCommand(args, out, err);
  if (!args.empty() && args[0] == "bounces") return RunBouncesCommand(args, out, err, STDIN_FILENO);
  err << "corvane: unknown command";
  if (!args.empty()) err << " '" << args[0] << "'";
  err << "\n" << UsageText();
  return ExitBadInput;
}
