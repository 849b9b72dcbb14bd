/*
 * Runs the program from the command line: it reads the options, loads the list and the page, sets
 * up the connection's security, hands over to RunSend and turns the result into an exit status.
 * Problems found in the first steps end the command with the bad-input status before RunSend is
 * called. Progress and errors go to the error stream, the summary and the help to the output
 * stream.
 */
#include "app/HeadlessCommand.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string_view>

#include "app/InlineImages.h"
#include "app/MemoText.h"
#include "app/SecurityOptions.h"
#include "app/SendRun.h"
#include "app/UsageError.h"
#include "platform/Exception.h"
#include "smtp/IdSMTP.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: corvane send --list FILE --page FILE [--subject TEXT] [--host HOST] [--port PORT] [--from ADDRESS]\n"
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
  text += "\")\n";
  text += SecurityOptionsHelp();
  text += "\n"
          "Progress goes to standard error, a summary to standard output.\n"
          "Exit status: 0 every mail was sent; 1 the run failed (\"Failed: \" and the reason for a mail,\n"
          "the bare reason for the connection); 2 nothing was sent because of bad input (usage, a file\n"
          "that cannot be opened, a port that is not an integer in 1..65535, a line break in a setting,\n"
          "no password for --user, a CA file that cannot be read).\n";
  return text;
}

struct SendOptions {
  std::string listPath;
  std::string pagePath;
  SendRunInput input;
  SecurityOptions security;
};

// "--name VALUE" or "--name=VALUE"; the last of a repeated option holds.
std::map<std::string, std::string> ReadOptions(const std::vector<std::string>& args) {
  static const std::vector<std::string> kNames = [] {
    std::vector<std::string> names = {"--list", "--page", "--subject", "--host", "--port", "--from"};
    // The begin and end come from separate calls, so SecurityValueOptions must return a reference
    // to one lasting container.
    names.insert(names.end(), SecurityValueOptions().begin(), SecurityValueOptions().end());
    return names;
  }();
  const auto& flags = SecurityFlagOptions();
  std::map<std::string, std::string> options;
  // Starts at 1 because args[0] is the command word itself.
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::string name = args[i];
    // Flags take no value and are stored as an empty string; their presence is what counts. The
    // whole argument is compared, so a flag with "=" attached does not match here.
    if (std::find(flags.begin(), flags.end(), name) != flags.end()) {
      options[name] = "";
      continue;
    }
    std::optional<std::string> value;
    // Splits at the first "=" only, so "--subject=a=b" gives "a=b". "--subject=" gives an empty
    // value, which is not the same as a missing one.
    if (const auto equals = name.find('='); name.starts_with("--") && equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
    }
    if (std::find(kNames.begin(), kNames.end(), name) == kNames.end())
      throw UsageError("unknown argument '" + args[i] + "'");
    if (!value) {
      // The next argument is taken whatever it looks like: "--subject --host" sets the subject to
      // "--host".
      if (++i == args.size()) throw UsageError(name + " needs a value");
      value = args[i];
    }
    options[name] = *value;
  }
  return options;
}

SendOptions ParseSendOptions(const std::vector<std::string>& args) {
  auto options = ReadOptions(args);
  SendOptions send;
  // Only presence is checked; an empty value passes here.
  for (const char* required : {"--list", "--page"})
    if (!options.contains(required)) throw UsageError(std::string(required) + " is required");
  send.listPath = options["--list"];
  send.pagePath = options["--page"];
  // Asking first keeps the defaults of SendRunInput, since operator[] would create an empty entry
  // for an option that was not given.
  if (options.contains("--subject")) send.input.subject = options["--subject"];
  if (options.contains("--host")) send.input.host = options["--host"];
  if (options.contains("--port")) send.input.portText = options["--port"];
  if (options.contains("--from")) send.input.sender = options["--from"];
  send.security = ParseSecurityOptions(options);
  // Implicit TLS changes the default port, but a port the user gave stands. This needs the parsed
  // security options, so it comes after them.
  if (send.security.security.tls == SmtpTls::Implicit && !options.contains("--port"))
    send.input.portText = ImplicitTlsPort;
  return send;
}

// Progress on the error stream: one line rewritten in place on a terminal, a line per mail otherwise.
class CommandReport : public SendRunReport {
public:
  CommandReport(std::ostream& err, bool terminal, std::size_t mails) : err_(err), terminal_(terminal), mails_(mails) {}

  // On a terminal "\rsent 3 of 10" overwrites the line before it; otherwise each count ends in a
  // line break, which suits a log file. An empty text shows nothing.
  void ShowSentCount(const std::string& text) override {
    if (text.empty()) return;
    line_.clear();
    line_ += terminal_ ? "\rsent " : "sent ";
    line_ += text;
    line_ += " of ";
    line_ += std::to_string(mails_);
    if (!terminal_) line_ += '\n';
    err_.write(line_.data(), static_cast<std::streamsize>(line_.size()));
    err_.flush();
    // Remembers that the cursor still stands on the progress line, so that the next message or the
    // summary starts on a fresh one.
    lineOpen_ = terminal_;
  }
  void ShowFailure(const std::string& message) override { Say(message); }
  void ShowError(const std::string& message) override { Say(message); }
  // Ends the updating line before anything else is written below it.
  void EndLine() {
    if (lineOpen_) err_ << '\n';
    lineOpen_ = false;
  }

private:
  void Say(const std::string& message) {
    EndLine();
    err_ << message << '\n';
  }

  std::ostream& err_;
  bool terminal_;
  std::size_t mails_;
  std::string line_;  // reused for every progress line
  bool lineOpen_ = false;
};

int ExitCode(const SendRunResult& result) {
  switch (result.outcome) {
    case SendRunOutcome::BadInput: return ExitBadInput;
    case SendRunOutcome::ConnectFailed:
    case SendRunOutcome::SendFailed: return ExitRunFailed;
    case SendRunOutcome::AllSent: break;
  }
  // If every mail went out but closing the connection failed, the run still exits as failed.
  return result.closeFailed ? ExitRunFailed : ExitAllSent;
}

void PrintSummary(std::ostream& out, const SendRunResult& result, std::size_t mails, std::size_t lines,
                  const SendRunInput& input) {
  out << "Sent " << result.sent << " of " << mails << (mails == 1 ? " mail" : " mails") << " through "
      << input.host << ":" << input.portText;
  // With 12 lines and 10 mails this adds "(2 blank address lines skipped)". The comparison also
  // keeps the unsigned subtraction from wrapping.
  if (lines > mails) out << " (" << lines - mails << " blank address " << (lines - mails == 1 ? "line" : "lines") << " skipped)";
  out << ".\n";
}

int RunSendCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool errIsTerminal) {
  SendOptions send;
  try {
    send = ParseSendOptions(args);
  } catch (const UsageError& problem) {
    err << "corvane send: " << problem.Message() << "\n" << kUsage;
    return ExitBadInput;
  }
  try {
    send.input.addressLines = LoadMemoLines(send.listPath);
    send.input.pageLines = LoadMemoLines(send.pagePath);
  } catch (const std::exception& failure) {
    err << failure.what() << '\n';
    return ExitBadInput;
  }
  // "mail/page.html" gives "mail"; a bare "page.html" gives an empty folder.
  send.input.pageFolder = std::filesystem::path(send.pagePath).parent_path().string();

  const std::size_t mails = MailCount(send.input.addressLines);
  CommandReport report(err, errIsTerminal, mails);
  TIdSMTP smtp;
  // Optional so that it can be built inside the try and still live through the run. It is declared
  // after smtp and is therefore destroyed before it.
  std::optional<SecuritySetup> security;
  try {
    security.emplace(smtp, send.security, send.input.host, STDIN_FILENO, err);
  } catch (const std::exception& failure) {
    err << failure.what() << '\n';
    return ExitBadInput;
  }
  // The warning goes through the report, which ends an open progress line first. The report is
  // declared before smtp, so the captured reference outlives the handler.
  smtp.OnSecurityWarning = [&report](const std::string& text) { report.ShowError(text); };
  const SendRunResult result = RunSend(smtp, BuildImageExtensions(), send.input, report);
  // Both streams may lead to the same terminal, where the summary would otherwise continue the
  // progress line.
  report.EndLine();
  if (result.outcome != SendRunOutcome::BadInput)
    PrintSummary(out, result, mails, send.input.addressLines.Count(), send.input);
  return ExitCode(result);
}

}  // namespace

// One argument is enough to choose the command line, even an unknown one, which then gets the
// usage text instead of a window.
bool IsHeadlessCommand(const std::vector<std::string>& args) { return !args.empty(); }

int RunHeadlessCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                       bool errIsTerminal) {
  // Help is recognised only as the sole argument; after "send" the same word is read as an option
  // and refused as unknown.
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
