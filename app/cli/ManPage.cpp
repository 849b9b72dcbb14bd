/*
 * Builds the manual page as one roff string. ManPage writes the title and then calls the Append
 * functions, which add to the end of that string, so the order of calls is the order of sections.
 * Prose and option texts pass through Escaped once, because a second pass would print the escapes
 * themselves; tags and macro lines are roff already and go in as they stand.
 */
#include "app/cli/ManPage.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "app/cli/CommandHelp.h"
#include "app/cli/CommandTables.h"
#include "app/cli/OptionTable.h"
#include "app/input/PasswordSource.h"
#include "platform/TextUtils.h"

namespace {

struct Entry {
  // Written to the page without Escaped, so a hyphen or backslash in it has to be escaped here.
  std::string tag;        // roff already: "\fBTMPDIR\fR"
  std::string_view text;  // plain text
};

// Does not escape the name: one with a hyphen or backslash must go through Escaped first, as
// SynopsisOption does it.
std::string Bold(std::string_view name) { return "\\fB" + std::string(name) + "\\fR"; }

const Entry kEnvironment[] = {
    {Bold(PasswordVariable),
     "the password for --user when no --password-file is given; without either it is asked for when standard "
     "input is a terminal"},
    {"\\fBLC_ALL\\fR, \\fBLC_CTYPE\\fR, \\fBLANG\\fR",
     "the first one set gives the system code page, which the list, the page and the settings are read in "
     "(LC_ALL=zh_TW.Big5 works in Big5, as the window is laid out for)"},
    {"\\fBTMPDIR\\fR", "where the images being encoded into a mail are staged (default /tmp)"},
    {"\\fBCORVANE_SMTP_HOST\\fR, \\fBCORVANE_SMTP_PORT\\fR", "the host and port the window starts with"},
};

const Entry kFiles[] = {
    {"\\fIFILE\\fR (\\fB\\-\\-journal\\fR)",
     "a campaign's journal, one CSV row per outcome; while a run uses it, FILE.pid beside it names the process"},
    {"\\fI~/.config/corvane/corvane.conf\\fR",
     "defaults for the options, one \"name = value\" a line ($XDG_CONFIG_HOME first; \\fB\\-\\-config\\fR names another); "
     "the command line wins, and no password is taken from it"},
    {"\\fI~/.local/share/corvane/corvane.sqlite\\fR",
     "the suppression store ($XDG_DATA_HOME first; \\fB\\-\\-store\\fR names another): suppressed addresses and domains, "
     "why each is there, and the tags of signed bounce addresses"},
    {"\\fI~/.config/corvane/window.conf\\fR",
     "what the window remembers between starts: its four fields, the connection and the delivery settings; a "
     "remembered password is kept in the desktop's keyring, never here"},
    {"\\fI/usr/share/corvane/examples/\\fR", "the sample page, its picture and the sample list the window opens with"},
};

// Kept by hand beside the command's own code, so a changed exit status has to be changed here too.
constexpr std::string_view kSuppressExit =
    "Exit status of suppress: 0 done; 1 the store failed while it was written; 2 nothing was changed: a usage, "
    "an entry, a file or a store was refused.";

constexpr std::string_view kBouncesExit =
    "Exit status of bounces: 0 the mailbox was read; 1 the mailbox or the store failed on the way, or the "
    "--report file could not be written (the decisions the summary counts are kept); 2 nothing was read: a usage, a "
    "mailbox, a store or a --report file that is there already was refused.";

// Plain shell text: Escaped turns the backslash that ends a line into a printed one, and
// AppendExamples keeps the line breaks, so a continued command can be pasted whole.
constexpr std::string_view kExamples[] = {
    "corvane send --list addresses.txt --page page.html \\\n"
    "    --host relay.example.net --port 25 --from news@example.net --subject \"Winter offers\"",
    "corvane send --list readers.csv --list-format csv --page news.html \\\n"
    "    --from news@example.net --subject \"Winter offers for {{name}}\" \\\n"
    "    --message-id --text-from-html --list-unsubscribe \"https://example.net/unsubscribe?e={{email}}\"",
    "corvane send --list addresses.txt --page page.html --from news@example.net \\\n"
    "    --host smtp.example.net --port 587 --tls starttls --user news@example.net",
    "corvane send --list addresses.txt --page page.html --host relay1.example.net,relay2.example.net \\\n"
    "    --keep-going --journal campaign.csv --rate 600/min --max-per-connection 100",
    "corvane send --list addresses.txt --page page.html --host relay1.example.net,relay2.example.net \\\n"
    "    --keep-going --journal campaign.csv --resume",
};

// Text as roff shows it: backslashes and hyphens escaped (so that options copy as typed), and no
// line taken for a request.
std::string Escaped(std::string_view text) {
  std::string out;
  bool lineStart = true;
  for (const char c : text) {
    // A dot or apostrophe starts a request only at the start of a line; the zero-width \& before
    // it makes it text. ".a-b" becomes "\&.a\-b", while the dot in "a.b" stays bare.
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') out += "\\e";
    else if (c == '-') out += "\\-";
    else out += c;
    lineStart = c == '\n';
  }
  return out;
}

// Prose wrapped for the terminal, filled again by roff: its line breaks are spaces.
std::string Unwrapped(std::string_view text) {
  // Newlines at the end go first, or they would become trailing spaces: "a\nb\n" gives "a b".
  std::string out(text);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  for (char& c : out)
    if (c == '\n') c = ' ';
  return out;
}

// Unwraps before escaping, so the whole text is one line and only its first character can need the
// \& guard.
void AppendParagraph(std::string& page, std::string_view text) {
  ((page += ".PP\n") += Escaped(Unwrapped(text))) += '\n';
}

// Handed to UsagePieces as its `show`, so its result is finished roff, such as "\fB\-\-list\fR
// \fIFILE\fR".
std::string SynopsisOption(const CommandOption& option) {
  std::string text = "\\fB" + Escaped(option.name) + "\\fR";
  if (option.TakesValue()) text += " \\fI" + Escaped(option.UsageArgument()) + "\\fR";
  return text;
}

void AppendSynopsis(std::string& page) {
  page += ".SH SYNOPSIS\n.SY \"corvane send\"\n";
  // One piece a line, not escaped again, since SynopsisOption has done it; roff fills the lines
  // between .SY and .YS.
  for (const UsagePiece& piece : UsagePieces(SynopsisOption)) (page += piece.text) += '\n';
  page += ".YS\n";
  for (const OtherUse& use : OtherUses()) {
    page += ".SY corvane\n";
    // With empty arguments the .SY line alone shows the program called without any.
    if (!use.arguments.empty()) ((page += ".B ") += Escaped(use.arguments)) += '\n';
    page += ".YS\n";
  }
}

void AppendDescription(std::string& page) {
  page += ".SH DESCRIPTION\n";
  AppendParagraph(page, AboutText());
  AppendParagraph(page, OutputText());
  // Added directly rather than by AppendParagraph, which would escape the font changes and print
  // them as text.
  page += ".PP\n\\fBcorvane \\-\\-help\\fR lists the options, \\fBcorvane \\-\\-version\\fR says the version. "
          "Called without arguments, \\fBcorvane\\fR starts the window, \\fBcorvane\\-window\\fR (in the package of "
          "that name), which sends the same way.\n";
}

// ".TP" with the option and its value, then its help: a line break in the help is one here too.
void AppendOption(std::string& page, const CommandOption& option) {
  page += ".TP\n\\fB" + Escaped(option.name) + "\\fR";
  if (option.TakesValue()) page += " \\fI" + Escaped(option.argument) + "\\fR";
  page += '\n';
  // Each pass writes one line of help, and .br only when another follows: "a\nb" becomes "a",
  // ".br", "b". Without .br roff would join the two.
  for (std::string_view help = option.help;;) {
    const std::size_t end = help.find('\n');
    (page += Escaped(help.substr(0, end))) += '\n';
    if (end == std::string_view::npos) break;
    page += ".br\n";
    help.remove_prefix(end + 1);
  }
}

void AppendOptions(std::string& page) {
  page += ".SH OPTIONS\n";
  // The groups set the order of the headings and the option table the order within each; an option
  // whose group is not in OptionGroups does not reach the page.
  for (const OptionGroupTitle& group : OptionGroups()) {
    page += ".SS \"" + Escaped(group.title) + "\"\n";
    for (const CommandOption& option : CommandOptions())
      if (option.group == group.group) AppendOption(page, option);
  }
}

// The usage lines of a command's help ("Usage: corvane ..." and those indented below it) as they
// read without "Usage: ", and the prose after them.
struct HelpParts {
  std::string usage;
  std::string prose;
};

// Takes lines off the front while they start with "Usage: " or a space, and leaves the rest as
// prose. "Usage: corvane x\n       corvane y\nText" gives the usage "corvane x\ncorvane y" and the
// prose "Text". An unindented usage line would end up in the prose.
HelpParts SplitHelp(std::string_view help) {
  constexpr std::string_view kUsage = "Usage: ";  // as wide as the indent of the lines below it
  HelpParts parts;
  while (help.starts_with(kUsage) || help.starts_with(' ')) {
    const std::size_t end = std::min(help.find('\n'), help.size());
    if (!parts.usage.empty()) parts.usage += '\n';
    // Seven characters are cut from each line, but no more than it has: a line of four spaces
    // gives an empty one instead of reaching into the next.
    const std::size_t from = std::min(kUsage.size(), end);
    parts.usage += help.substr(from, end - from);
    // Removes the newline too, if there is one; the last line may end without it, and the loop
    // then stops on the empty rest.
    help.remove_prefix(std::min(end + 1, help.size()));
  }
  parts.prose = help;
  return parts;
}

// A section of its own, named by the command in capitals: its usage, what it does, its options.
void AppendOtherCommand(std::string& page, const CommandTable& command) {
  // The usage goes between .EX and .EE, which keep its line breaks, while the prose is filled as a
  // paragraph.
  const HelpParts help = SplitHelp(command.help);
  ((page += ".SH ") += UpperCaseAscii(command.command)) += '\n';
  ((page += ".PP\n.EX\n") += Escaped(help.usage)) += "\n.EE\n";
  AppendParagraph(page, help.prose);
  page += ".SS Options\n";
  for (const CommandOption& option : command.options) AppendOption(page, option);
}

void AppendEntries(std::string& page, std::string_view title, std::span<const Entry> entries) {
  ((page += ".SH ") += title) += '\n';
  for (const Entry& entry : entries) ((((page += ".TP\n") += entry.tag) += '\n') += Escaped(entry.text)) += '\n';
}

void AppendExamples(std::string& page) {
  page += ".SH EXAMPLES\n";
  for (const std::string_view example : kExamples) ((page += ".PP\n.EX\n") += Escaped(example)) += "\n.EE\n";
}

}  // namespace

std::string ManPage() {
  // A roff comment, which does not show on the page; .TH has to come before the first .SH.
  std::string page = ".\\\" Made by corvane-docs from the commands' option tables.\n";
  page += ".TH CORVANE 1 \"\" \"" + Escaped(VersionText()) + "\" \"User Commands\"\n";
  // Tools such as whatis read this line as names, an escaped hyphen and a description, so both
  // program names stand before "\-".
  page += ".SH NAME\ncorvane, corvane\\-window \\- send an HTML page to every address of a list by SMTP\n";
  AppendSynopsis(page);
  AppendDescription(page);
  AppendOptions(page);
  // The returned tables live until the loop ends, so the views taken from them while a section is
  // written stay valid.
  for (const CommandTable& command : OtherCommandTables()) AppendOtherCommand(page, command);
  page += ".SH \"EXIT STATUS\"\n";
  AppendParagraph(page, PlainRunExitText());
  AppendParagraph(page, CampaignRunExitText());
  AppendParagraph(page, kSuppressExit);
  AppendParagraph(page, kBouncesExit);
  AppendEntries(page, "ENVIRONMENT", kEnvironment);
  AppendEntries(page, "FILES", kFiles);
  AppendExamples(page);
  return page;
}
