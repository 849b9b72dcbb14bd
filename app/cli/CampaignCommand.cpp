/*
 * Turns the campaign options of the send command into settings, builds a TCampaignRun from them
 * and runs it under a stop switch fed by signals. The steps go from cheap to costly: list,
 * settings and journal, then TLS and login, then sending. A failure in the steps before sending
 * returns the bad-input status; after that, the campaign's result and the first stop cause decide
 * the exit code.
 */
#include "app/cli/CampaignCommand.h"

#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "app/recipients/AddressList.h"
#include "app/delivery/Campaign.h"
#include "app/cli/CampaignProgress.h"
#include "app/cli/DuplicatesNote.h"
#include "app/cli/OptionTable.h"
#include "app/delivery/CampaignRun.h"
#include "app/input/MemoText.h"
#include "app/input/RunSettings.h"
#include "app/cli/SecurityOptions.h"
#include "app/delivery/SendRun.h"
#include "app/input/StopSwitch.h"
#include "app/suppression/BounceTag.h"
#include "platform/Exception.h"
#include "smtp/IdSMTP.h"

namespace {

// A refusal of what the operator gave: exit status 2.
class BadInput : public Exception {
public:
  using Exception::Exception;
};

// Gives the fallback when the option is absent, else a whole number from `least` to 1000000000.
// Signs are refused, as from_chars takes none for an unsigned type, and trailing text such as "5k"
// leaves `end` short and is refused too.
std::size_t Count(const std::map<std::string, std::string>& options, const std::string& name, std::size_t fallback,
                  std::size_t least) {
  const auto found = options.find(name);
  if (found == options.end()) return fallback;
  const std::string& text = found->second;
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < least || value > 1000000000)
    throw BadInput(name + " needs a whole number of at least " + std::to_string(least) + ", not '" + text + "'");
  return value;
}

// Numbers that are not given keep the defaults TCampaignSettings starts with. --retries may be 0,
// while the two connection counts start at 1.
TCampaignSettings ReadSettings(const std::map<std::string, std::string>& options) {
  TCampaignSettings settings;
  settings.keepGoing = options.contains("--keep-going");
  settings.resendUncertain = options.contains("--resend-uncertain");
  settings.skipDuplicates = options.contains("--skip-duplicates");
  settings.spread = options.contains("--spread");
  settings.retries = static_cast<int>(Count(options, "--retries", static_cast<std::size_t>(settings.retries), 0));
  settings.maxPerConnection = Count(options, "--max-per-connection", settings.maxPerConnection, 1);
  settings.connections = Count(options, "--connections", settings.connections, 1);
  if (settings.connections > TStopSwitch::MaxSockets)  // a connection's socket each, for an immediate stop
    throw BadInput("--connections takes 1 to " + std::to_string(TStopSwitch::MaxSockets) + ", not '" +
                   options.at("--connections") + "'");
  if (const auto rate = options.find("--rate"); rate != options.end()) {
    try {
      settings.ratePerSecond = ParseRate(rate->second);
    } catch (const Exception& problem) {
      // Rethrown as BadInput to put the option's name before the parser's message.
      throw BadInput("--rate: " + problem.Message());
    }
  }
  if (options.contains("--resume") && !options.contains("--journal")) throw BadInput("--resume needs --journal FILE");
  return settings;
}

TStoreUse ReadStoreUse(const std::map<std::string, std::string>& options) {
  TStoreUse use;
  // Naming a store with --store is enough to turn suppression on; --suppress alone uses the
  // default path.
  use.suppress = options.contains("--suppress") || options.contains("--store");
  if (const auto bounce = options.find("--bounce-address"); bounce != options.end()) use.bounceAddress = bounce->second;
  if (const auto separator = options.find("--bounce-separator"); separator != options.end()) {
    // An empty --bounce-address counts as missing here, because the text is tested and not the
    // option's presence.
    if (use.bounceAddress.empty()) throw BadInput("--bounce-separator needs --bounce-address ADDRESS");
    // The size is tested first, so that element 0 exists when it is looked up; "+-" is refused
    // even if both characters are allowed.
    if (separator->second.size() != 1 || TBounceAddress::Separators.find(separator->second[0]) == std::string_view::npos)
      throw BadInput("--bounce-separator is one of " + std::string(TBounceAddress::Separators) + ", not '" +
                     separator->second + "'");
    use.separator = separator->second[0];
  }
  if (!use.Wanted()) return use;
  const auto store = options.find("--store");
  use.path = store != options.end() ? store->second : TSuppressionStore::DefaultPath();
  // An absolute path keeps naming the same file if the current directory changes. An empty one is
  // left empty, so it does not turn into the directory itself.
  if (!use.path.empty()) use.path = std::filesystem::absolute(use.path).string();
  return use;
}

int ExitCode(const TCampaignResult& result, const TStopSwitch& stop) {
  switch (result.end) {
    case TCampaignEnd::Stopped:
      return StopExitCode(stop.FirstCause());
    case TCampaignEnd::Failed: return ExitRunFailed;
    case TCampaignEnd::Finished: break;
  }
  // Only a finished campaign gets here, and finishing is not success: unless the counts say all is
  // done, the status tells that not all was delivered.
  return result.counts.AllDone() ? ExitAllSent : ExitNotAllDelivered;
}

}  // namespace

bool IsCampaignOption(std::string_view name) {
  const CommandOption* option = FindOption(name);
  return option != nullptr && option->group == OptionGroup::Campaign;
}

// One campaign option is enough, whatever its value. Without any, a comma in the host text
// decides: "a.example,b.example" is two relays and so a campaign.
bool WantsCampaign(const std::map<std::string, std::string>& options, const std::string& hosts) {
  for (const auto& [name, value] : options)
    if (IsCampaignOption(name)) return true;
  return hosts.find(',') != std::string::npos;
}

int RunCampaignCommand(const std::map<std::string, std::string>& options, const std::string& listPath,
                       const SendRunInput& input, const SecurityOptions& securityOptions, std::ostream& out,
                       std::ostream& err, bool errIsTerminal) {
  std::unique_ptr<TAddressFile> list;
  // A copy, because a bounce address switches the Message-ID on below and the caller's input is
  // const.
  SendRunInput runInput = input;
  try {
    list = std::make_unique<TAddressFile>(listPath);
  } catch (const std::exception& failure) {
    err << failure.what() << '\n';  // as the plain run says it
    return ExitBadInput;
  }
  TIdSMTP smtp;
  smtp.UseChunking = !options.contains("--no-chunking");
  std::unique_ptr<TCampaignRun> run;
  const auto journalOption = options.find("--journal");
  const std::string journalName = journalOption == options.end() ? std::string() : journalOption->second;
  try {
    const TCampaignSettings settings = ReadSettings(options);
    const TStoreUse store = ReadStoreUse(options);
    // A bounce is traced by its tag or, when the tag is lost on the way, by the Message-ID it quotes.
    if (!store.bounceAddress.empty()) runInput.mail.messageId = true;
    const std::string journalPath = journalName.empty() ? journalName : std::filesystem::absolute(journalName).string();
    const std::string listFile = std::filesystem::absolute(listPath).string();
    // The list is handed over by reference and so must outlive the run, which its earlier
    // declaration ensures. The callback holds its own copy of the absolute path, so it can load
    // the lines whenever it is called.
    run = std::make_unique<TCampaignRun>(smtp, runInput, *list, [listFile] { return LoadAddressLines(listFile); },
                                         settings, journalPath, options.contains("--resume"), store);
    NoteDuplicates(run->Lines(), settings.skipDuplicates, err);
  } catch (const std::exception& refusal) {
    err << "corvane send: " << refusal.what() << '\n';
    return ExitBadInput;
  }

  // Set up only after the options are accepted, so nobody types a password for a run that is then
  // refused. The optional keeps the setup alive beyond the try, through the whole run.
  std::optional<SecuritySetup> security;
  try {
    security.emplace(smtp, securityOptions, runInput.host, STDIN_FILENO, err);
  } catch (const std::exception& failure) {
    err << failure.what() << '\n';  // as the plain run says it
    return ExitBadInput;
  }

  TSteadyCampaignClock clock;
  TStopSwitch stop;
  // Declared after `stop`, so it is destroyed first and the old handlers are back before the
  // switch goes. Signals during the password prompt come before this line and are not counted by
  // the switch.
  const TSignalStop signals(stop);
  TCampaignProgress progress(err, errIsTerminal);
  const TCampaignResult result = run->Run(clock, stop, progress);
  // Ends a progress line still open on the terminal, so the messages below start on a line of
  // their own.
  progress.EndLine();
  if (!result.failure.empty()) err << result.failure << '\n';
  if (result.end == TCampaignEnd::Stopped) err << "Stopped: the run was interrupted.\n";
  out << CampaignSummary(result, journalName);
  return ExitCode(result, stop);
}
