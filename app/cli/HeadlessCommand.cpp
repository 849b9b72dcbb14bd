#include "app/cli/HeadlessCommand.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string_view>

#include "app/cli/FailedLineNote.h"
#include "app/cli/CampaignCommand.h"
#include "app/page/InlineImages.h"
#include "app/input/MemoText.h"
#include "app/page/MissedImages.h"
#include "app/cli/SecurityOptions.h"
#include "app/delivery/SendRun.h"
#include "app/input/StopSwitch.h"
#include "app/cli/UsageError.h"
#include "platform/Exception.h"
#include "smtp/IdSMTP.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: corvane send --list FILE --page FILE [--subject TEXT] [--host HOST] [--port PORT] [--from ADDRESS]\n"
    "                    [--inline-images classic|html] [--allow-outside]\n"
    "                    [--message-id] [--list-unsubscribe URL] [--text-from-html]\n"
    "                    [--dkim-domain DOMAIN --dkim-selector SELECTOR --dkim-key FILE]\n"
    "                    [--list-format lines|csv] [--address-column NAME]\n"
    "                    [--keep-going] [--retries N] [--max-per-connection N] [--rate R]\n"
    "                    [--journal FILE [--resume]] [--resend-uncertain]\n"
    "                    [--tls none|starttls|implicit|auto] [--tls-no-verify] [--ca-file FILE]\n"
    "                    [--user NAME [--auth plain|login|xoauth2] [--password-file FILE | --oauth2-token-file FILE]]\n"
    "                    [--connect-timeout SECONDS] [--timeout SECONDS]\n"
    "       corvane --help\n"
    "       corvane            (opens the window)\n";

std::string HelpText() {
  std::string text(kUsage);
  text += "\n"
          "Sends the HTML page FILE to every line of the address list FILE over one SMTP connection,\n"
          "one mail per line (a line may name several comma-separated recipients; blank lines are\n"
          "skipped). Images the page references as src=\"file.jpg\" (.jpg, .jpeg, .bmp, .gif) go along\n"
          "as inline parts; relative image paths are taken from the page's folder.\n"
          "\n"
          "  --list FILE       the address list, one recipient entry per line\n"
          "  --page FILE       the HTML page\n"
          "  --subject TEXT    the subject (default \"";
  text += DefaultSubject;
  text += "\")\n  --host HOST       the SMTP server (default \"";
  text += DefaultHost;
  text += "\")\n  --port PORT       its port, 1 to 65535 (default ";
  text += DefaultPort;
  text += ")\n  --from ADDRESS    the sender (default \"";
  text += DefaultSender;
  text += "\")\n"
          "  --inline-images classic|html\n"
          "                    classic (the default): the src=\"file.jpg\" rules above; local images they\n"
          "                    miss are listed on standard error before the run, and go as links.\n"
          "                    html: the page is read as HTML, and every local image it shows goes along\n"
          "                    (src, srcset, background, <input type=image>, CSS url(), Outlook's\n"
          "                    conditional comments; .jpg .jpeg .gif .bmp .png .webp .svg, typed by their\n"
          "                    content), each file once; only the references change in the page. A\n"
          "                    missing image, or one outside the page's folder, stops the run before it\n"
          "                    connects.\n"
          "  --allow-outside   with --inline-images html: send images outside the page's folder too\n"
          "\n"
          "What each mail carries beyond the page (none of it without these options):\n"
          "  --message-id              a Message-ID of 128 random bits at the sender's domain, new for\n"
          "                            every mail\n"
          "  --list-unsubscribe URL    a List-Unsubscribe header with the https: or mailto: URL, which may\n"
          "                            hold merge fields such as {{email}}; an https URL also gets\n"
          "                            List-Unsubscribe-Post for one-click unsubscribing (RFC 8058)\n"
          "  --text-from-html          the text/plain part holds the page's text instead of nothing\n"
          "  --dkim-domain DOMAIN      sign every mail with DKIM (relaxed/relaxed) for DOMAIN, the sender's\n"
          "                            domain or one above it,\n"
          "  --dkim-selector SELECTOR  under SELECTOR (the public key is the TXT record\n"
          "                            SELECTOR._domainkey.DOMAIN),\n"
          "  --dkim-key FILE           with the private key in the PEM FILE: RSA of 2048 bits or more, or\n"
          "                            Ed25519; the three go together\n"
          "  --list-format FORMAT      \"lines\" (default): one recipient entry per line; \"csv\": a CSV list\n"
          "                            with a header row, whose columns are merge fields: {{column}} in the\n"
          "                            subject, the page and the unsubscribe URL becomes the row's value\n"
          "  --address-column NAME     the CSV column that holds the address (default \"";
  text += DefaultAddressColumn;
  text += "\")\n"
          "\n"
          "Progress goes to standard error, a summary to standard output.\n"
          "Exit status: 0 every mail was sent; 1 the run failed (\"Failed: \" and the reason for a mail,\n"
          "then the list line it was for; the bare reason for the connection); 2 nothing was sent because\n"
          "of bad input (usage, a file that cannot be opened or is not text of the code page, such as\n"
          "UTF-16, a port that is not an integer in 1..65535, a line break in a setting, a sender that\n"
          "is no mail address, an image the html way cannot send, a list or merge field that cannot be\n"
          "used, a DKIM key that cannot be used, no password for --user, a CA file that cannot be read);\n"
          "130, 143 or 129 stopped by SIGINT, SIGTERM or SIGHUP: the mail in flight is finished, QUIT is\n"
          "said, \"Stopped: the run was interrupted.\" and the summary are printed; a second signal stops\n"
          "at once, abandoning the mail in flight.\n"
          "\n";
  text += SecurityOptionsHelp();
  text += "\n";
  text += CampaignHelpText();
  return text;
}

struct SendOptions {
  std::string listPath;
  std::string pagePath;
  SendRunInput input;
  std::map<std::string, std::string> options;  // every option as given, the campaign's among them
  SecurityOptions security;
};

// "--name VALUE" or "--name=VALUE", a flag alone; the last of a repeated option holds.
std::map<std::string, std::string> ReadOptions(const std::vector<std::string>& args) {
  static const std::vector<std::string> kNames = [] {
    std::vector<std::string> names = {"--list", "--page", "--subject", "--host", "--port", "--from",
                                      "--inline-images", "--list-unsubscribe", "--dkim-domain", "--dkim-selector",
                                      "--dkim-key", "--list-format", "--address-column"};
    names.insert(names.end(), SecurityValueOptions().begin(), SecurityValueOptions().end());
    return names;
  }();
  static const std::vector<std::string> kFlags = [] {
    std::vector<std::string> flags = {"--allow-outside", "--message-id", "--text-from-html"};
    flags.insert(flags.end(), SecurityFlagOptions().begin(), SecurityFlagOptions().end());
    return flags;
  }();
  std::map<std::string, std::string> options;
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> value;
    if (const auto equals = name.find('='); name.starts_with("--") && equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
    }
    const bool flag = std::find(kFlags.begin(), kFlags.end(), name) != kFlags.end() || IsCampaignFlag(name);
    if (std::find(kNames.begin(), kNames.end(), name) == kNames.end() && !flag && !IsCampaignOption(name))
      throw UsageError("unknown argument '" + args[i] + "'");
    if (flag && value) throw UsageError(name + " takes no value");
    if (flag) value = "";
    if (!value) {
      if (++i == args.size()) throw UsageError(name + " needs a value");
      value = args[i];
    }
    options[name] = *value;
  }
  return options;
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
}

SendOptions ParseSendOptions(const std::vector<std::string>& args) {
  auto options = ReadOptions(args);
  SendOptions send;
  for (const char* required : {"--list", "--page"})
    if (!options.contains(required)) throw UsageError(std::string(required) + " is required");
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

// The classic rules' blind spots, before the run, which goes on as it always has.
void WarnOfMissedImages(const SendRunInput& input, std::ostream& err) {
  for (const TMissedImage& image : FindMissedImages(input.pageLines, input.pageFolder, BuildImageExtensions()))
    err << "corvane send: warning: " << DescribeMissedImage(image)
        << " will show as a broken image (the classic image rules miss it; --inline-images html sends it)\n";
}

int RunSendCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool errIsTerminal) {
  SendOptions send;
  try {
    send = ParseSendOptions(args);
  } catch (const UsageError& problem) {
    err << "corvane send: " << problem.Message() << "\n" << kUsage;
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
  send.input.pageFolder = std::filesystem::path(send.pagePath).parent_path().string();
  if (campaign) return RunCampaignCommand(send.options, send.listPath, send.input, send.security, out, err, errIsTerminal);

  if (send.input.inlineImages == InlineImageMode::Classic) WarnOfMissedImages(send.input, err);

  const ListCounts counts = CountList(send.input);
  CommandReport report(err, errIsTerminal, counts.mails);
  TIdSMTP smtp;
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

}  // namespace

bool IsHeadlessCommand(const std::vector<std::string>& args) { return !args.empty(); }

int RunHeadlessCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                       bool errIsTerminal) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h" || args[0] == "help")) {
    out << HelpText();
    return ExitAllSent;
  }
  if (!args.empty() && args[0] == "send") return RunSendCommand(args, out, err, errIsTerminal);
  err << "corvane: unknown command";
  if (!args.empty()) err << " '" << args[0] << "'";
  err << "\n" << kUsage;
  return ExitBadInput;
}
