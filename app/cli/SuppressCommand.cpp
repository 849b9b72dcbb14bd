/*
 * Carries out one action on the suppression store for each call and turns the outcome into an exit
 * status. RunSuppressCommand parses the line into a SuppressArgs, with the action, its operand
 * count and its options checked, and hands it to Run. Run reads the reason, the entries and any
 * import file first, opens the store only after that, and then calls the function or store method
 * for the action. Failures travel as exceptions, and their type decides between status 2, with or
 * without the usage, and status 1.
 */
#include "app/cli/SuppressCommand.h"

#include <map>
#include <optional>

#include "app/cli/NewFile.h"
#include "app/cli/OptionReader.h"
#include "app/cli/UsageError.h"
#include "app/input/MemoText.h"
#include "app/recipients/CsvList.h"
#include "app/suppression/SuppressionCsv.h"
#include "app/suppression/SuppressionEntry.h"
#include "app/suppression/SuppressionImport.h"
#include "app/suppression/SuppressionStore.h"
#include "platform/PlatformMessages.h"

namespace {

// Handed to the store as the source of an add or a remove; an import gives its file's path in the
// same place.
inline constexpr std::string_view kSource = "corvane suppress";

// A refusal of what the operator gave, after the usage was understood: exit status 2, no usage.
class Refusal : public Exception {
public:
  using Exception::Exception;
};

}  // namespace

// Outside the unnamed namespace because the header declares it for other callers.
// ParseSuppressArgs reads against these same rows, so a new row is known to the reader at once,
// yet the actions refuse the option until their entries in kActions name it.
std::vector<CommandOption> SuppressOptionRows() {
  using enum OptionGroup;
  using enum UsagePlace;
  return {
      {"--store", "FILE", "", Suppress, Optional,
       "the suppression store (default $XDG_DATA_HOME/corvane/corvane.sqlite, or ~/.local/share/corvane/...)"},
      {"--reason", "R", ReasonChoices(), Suppress, Optional, "hard-bounce, complaint, unsubscribe, manual or imported"},
      {"--column", "NAME", "", Suppress, Optional, "import: the file is CSV with a header row, NAME its address column"},
  };
}

namespace {

struct SuppressArgs {
  std::string action;
  std::vector<std::string> operands;
  std::map<std::string, std::string> options;

  std::string StorePath() const {
    const auto found = options.find("--store");
    return found == options.end() ? TSuppressionStore::DefaultPath() : found->second;
  }
  // Nothing means that the option was not given: list and export pass that on as it is, while add
  // and import each fall back on a default of their own in Run.
  std::optional<TSuppressionReason> Reason() const {
    const auto found = options.find("--reason");
    if (found == options.end()) return std::nullopt;
    const auto reason = ReasonNamed(found->second);
    if (!reason) throw UsageError("--reason is one of " + std::string(ReasonNames()) + ", not '" + found->second + "'");
    return reason;
  }
};

SuppressArgs ParseSuppressArgs(const std::vector<std::string>& args) {
  // args[0] is the word suppress itself, so the action is args[1] and its options and operands
  // start at index 2.
  if (args.size() < 2) throw UsageError("which? list, add, remove, import, export or why");
  SuppressArgs parsed;
  parsed.action = args[1];
  const auto rows = SuppressOptionRows();
  // Options may stand among the operands, but not before the action: in suppress --store F list
  // the action is taken to be --store, which no entry below matches.
  parsed.options = ReadOptions(std::span(args).subspan(2), rows, parsed.operands);
  // The upper count also picks the wording of the error: 0, 1 or anything larger. An import
  // without a file has 0 operands against a least of 1, and is told that it takes one file or
  // address.
  const struct {
    std::string_view action;
    std::size_t least, most;  // operands
    std::string_view options;  // the options it takes beside --store
  } kActions[] = {{"list", 0, 0, "--reason"},        {"add", 1, SIZE_MAX, "--reason"}, {"remove", 1, SIZE_MAX, ""},
                  {"import", 1, 1, "--reason --column"}, {"export", 1, 1, "--reason"},   {"why", 1, 1, ""}};
  for (const auto& known : kActions) {
    if (known.action != parsed.action) continue;
    if (parsed.operands.size() < known.least || parsed.operands.size() > known.most)
      throw UsageError("suppress " + parsed.action + " takes " +
                       (known.most == 0 ? std::string("no further arguments")
                        : known.most == 1 ? std::string("one file or address")
                                          : std::string("addresses or @domains")));
    // A substring search is enough, since the names come from the option rows and none of them is
    // part of another. For list, --column does not occur in --reason and is refused.
    for (const auto& [name, value] : parsed.options)
      if (name != "--store" && known.options.find(name) == std::string_view::npos)
        throw UsageError("suppress " + parsed.action + " takes no " + name);
    return parsed;
  }
  throw UsageError("unknown suppress action '" + parsed.action + "'");
}

// When NormalisedEntry throws for one text, the caller gets no entries at all. Repeated texts stay
// in, and so count in the totals that Run reports.
std::vector<std::string> NormalisedEntries(const std::vector<std::string>& texts) {
  std::vector<std::string> entries;
  for (const std::string& text : texts) entries.push_back(NormalisedEntry(text));
  return entries;
}

std::string Entries(std::size_t n) { return std::to_string(n) + (n == 1 ? " entry" : " entries"); }

void List(TSuppressionStore& store, const SuppressArgs& args, std::ostream& out) {
  store.ForEach(args.Reason(), [&](const TSuppression& s) {
    out << s.entry << '\t' << ReasonName(s.reason) << '\t' << s.lastTime << '\t' << s.source << '\n';
  });
}

void Export(TSuppressionStore& store, const SuppressArgs& args, std::ostream& out) {
  const std::string& path = args.operands.front();
  std::string text;
  // The whole text is built before the file is made, so a store that fails while it is read leaves
  // no file behind.
  const std::size_t count = AppendSuppressionsCsv(store, args.Reason(), text);
  // Only a file that could not be made becomes a Refusal. A write that fails later is a plain
  // Exception and passes this handler unchanged.
  try {
    WriteNewFile(path, text);
  } catch (const ENewFileRefused& refused) {
    throw Refusal(refused.Message());
  }
  out << "Exported " << Entries(count) << " to " << path << ".\n";
}

void Why(TSuppressionStore& store, const SuppressArgs& args, std::ostream& out) {
  const std::string entry = NormalisedEntry(args.operands.front());
  const std::optional<TSuppression> now = entry.starts_with('@') ? store.Find(entry) : store.Matching(entry);
  if (now) {
    out << entry << " is suppressed";
    if (now->entry != entry) out << " by its domain " << now->entry;
    out << ": " << ReasonName(now->reason) << " since " << now->firstTime << " (last " << now->lastTime << ", "
        << now->source << ").\n";
  } else {
    out << entry << " is not suppressed.\n";
  }
  // The events are printed whether or not the entry is suppressed now, so one that was lifted
  // still shows its past.
  for (const TSuppressionEvent& event : store.Events(entry)) {
    out << "  " << event.time << ' ' << event.entry << ' ' << event.action << ' ' << event.reason << " by "
        << event.source;
    const TSuppressionEvidence& e = event.evidence;
    // Empty texts and zero numbers are left out. The diagnostic and the line number have no
    // semicolon before them because they continue the status and the campaign.
    if (!e.messageId.empty()) out << "; message " << e.messageId;
    if (!e.status.empty()) out << "; " << e.status;
    if (!e.diagnostic.empty()) out << " " << e.diagnostic;
    if (e.campaign != 0) out << "; campaign " << e.campaign;
    if (e.line != 0) out << " line " << e.line;
    out << '\n';
  }
}

int Run(const SuppressArgs& args, std::ostream& out, std::ostream& err) {
  const std::string path = args.StorePath();
  const std::optional<TSuppressionReason> reason = args.Reason();
  // Entries and files are read before the store is opened: a bad one changes nothing.
  std::vector<std::string> entries;
  if (args.action == "add" || args.action == "remove") entries = NormalisedEntries(args.operands);
  if (args.action == "import") {
    const auto column = args.options.find("--column");
    entries = ReadSuppressionImport(LoadAddressLines(args.operands.front()), args.operands.front(),
                                    column == args.options.end() ? std::nullopt : std::optional(column->second));
  }
  // An optional, so that the constructor runs inside the try while the store lives on to the end
  // of Run. A failure to open becomes a Refusal, as nothing has been written yet; a later one from
  // the store is not converted.
  std::optional<TSuppressionStore> store;
  try {
    store.emplace(path);
  } catch (const std::exception& refused) {
    throw Refusal(refused.what());
  }
  // There is no final else, because ParseSuppressArgs lets only these six actions through. A new
  // action needs a branch here as well as its entry in kActions, or it would do nothing and still
  // return success.
  if (args.action == "list") List(*store, args, out);
  else if (args.action == "export") Export(*store, args, out);
  else if (args.action == "why") Why(*store, args, out);
  else if (args.action == "add") {
    const std::size_t added = store->Add(entries, reason.value_or(TSuppressionReason::Manual), kSource);
    out << "Suppressed " << Entries(entries.size()) << " (" << added << " new) in " << path << ".\n";
  } else if (args.action == "remove") {
    const std::size_t removed = store->Remove(entries, kSource);
    out << "Lifted " << removed << " of " << Entries(entries.size()) << " in " << path << ".\n";
    // Entries that were not there are a note, not a failure, and the status stays 0. If two of
    // three named entries are removed, out says 2 of 3 entries and err counts the remaining 1.
    if (removed != entries.size()) err << "corvane suppress: " << entries.size() - removed << " were not suppressed.\n";
  } else if (args.action == "import") {
    const std::size_t added = store->Add(entries, reason.value_or(TSuppressionReason::Imported), args.operands.front());
    out << "Imported " << Entries(entries.size()) << " (" << added << " new) from " << args.operands.front()
        << " into " << path << ".\n";
  }
  return ExitAllSent;
}

}  // namespace

// Written out by hand, so a change to kActions, to the option rows or to the default reasons in
// Run has to be made here too.
std::string SuppressUsageText() {
  return "Usage: corvane suppress list [--reason R] [--store FILE]\n"
         "       corvane suppress add ADDRESS|@DOMAIN... [--reason R] [--store FILE]\n"
         "       corvane suppress remove ADDRESS|@DOMAIN... [--store FILE]\n"
         "       corvane suppress import FILE [--column NAME] [--reason R] [--store FILE]\n"
         "       corvane suppress export FILE [--reason R] [--store FILE]\n"
         "       corvane suppress why ADDRESS|@DOMAIN [--store FILE]\n"
         "R is hard-bounce, complaint, unsubscribe, manual (add's default) or imported (import's default).\n"
         "An import file holds one address or @domain a line (# starts a comment), or with --column NAME is CSV\n"
         "with a header row; a bad line imports nothing. The store is $XDG_DATA_HOME/corvane/corvane.sqlite\n"
         "(~/.local/share/corvane/corvane.sqlite) unless --store names another.\n";
}

int RunSuppressCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // Help counts only as the sole argument. In suppress list --help it reaches ReadOptions as a
  // name without a row, and the usage goes to err with status 2.
  if (args.size() == 2 && (args[1] == "--help" || args[1] == "-h" || args[1] == "help")) {
    out << SuppressUsageText();
    return ExitAllSent;
  }
  SuppressArgs parsed;
  try {
    parsed = ParseSuppressArgs(args);
    // Called only for its check, the result being dropped: an unknown reason ends here, before Run
    // starts.
    parsed.Reason();
  } catch (const UsageError& problem) {
    err << "corvane suppress: " << problem.Message() << "\n" << SuppressUsageText();
    return ExitBadInput;
  }
  // The std::exception handler takes whatever the others let by and must stay last. Only
  // UsageError repeats the usage; for the other refusals the line was understood, but something it
  // named was not accepted.
  try {
    return Run(parsed, out, err);
  } catch (const UsageError& problem) {
    err << "corvane suppress: " << problem.Message() << "\n" << SuppressUsageText();
    return ExitBadInput;
  } catch (const Refusal& refusal) {
    err << "corvane suppress: " << refusal.Message() << '\n';
    return ExitBadInput;
  } catch (const ESuppressionEntry& refusal) {
    err << "corvane suppress: " << refusal.Message() << '\n';
    return ExitBadInput;
  } catch (const ECsvListError& refusal) {
    err << "corvane suppress: " << refusal.Message() << '\n';
    return ExitBadInput;
  } catch (const EStreamError& refusal) {  // the import file cannot be opened or read
    err << "corvane suppress: " << refusal.Message() << '\n';
    return ExitBadInput;
  } catch (const std::exception& failure) {
    err << "corvane suppress: " << failure.what() << '\n';
    return ExitRunFailed;
  }
}
