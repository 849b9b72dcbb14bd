/*
 * Builds the usage line and the help text from the option table, so an option added there shows up
 * in both. UsagePieces groups neighbouring options into unbreakable pieces, UsageText lays them
 * out through LineFiller, and HelpText adds the prose, the options of each group and the exit
 * statuses. The helpers append to one string passed by reference. LineFiller reads its starting
 * column off what that string already holds, so a label has to be written before its filler is
 * made.
 */
#include "app/cli/CommandHelp.h"

#include <algorithm>
#include <string_view>

namespace {

constexpr std::size_t kWidth = 100;       // the longest line, unless one piece is longer
constexpr std::size_t kHelpColumn = 20;   // where an option's help starts
constexpr std::string_view kUsageStart = "Usage: corvane send ";
constexpr std::string_view kOtherUsesIndent = "       ";
constexpr std::size_t kOtherUseNoteColumn = 19;  // after the indent

constexpr OtherUse kOtherUses[] = {
    {"check --page FILE [--list FILE] [the options of send]", ""},
    {"suppress list|add|remove|import|export|why ...", "corvane suppress --help"},
    {"bounces ...", "corvane bounces --help"},
    {"--help", ""},
    {"--version", ""},
    {"", "opens the window"},
};

// Wrapped by hand: HelpText appends the prose as it stands, without LineFiller, so an edit here
// has to keep its own line breaks.
constexpr std::string_view kAbout =
    "Sends the HTML page FILE to every line of the address list FILE over one SMTP connection,\n"
    "one mail per line (a line may name several comma-separated recipients; blank lines are\n"
    "skipped). Images the page references as src=\"file.jpg\" (.jpg, .jpeg, .bmp, .gif) go along\n"
    "as inline parts; relative image paths are taken from the page's folder.\n";

constexpr std::string_view kOutput = "Progress goes to standard error, a summary to standard output.\n";

// The statuses repeat the constants of ExitCodes.h as text, so a number changed there has to be
// changed here too.
constexpr std::string_view kPlainRunExit =
    "Exit status: 0 every mail was sent; 1 the run failed (\"Failed: \" and the reason for a mail,\n"
    "then the list line it was for; the bare reason for the connection); 2 nothing was sent because\n"
    "of bad input (usage, a file that cannot be opened or is not text of the code page, such as\n"
    "UTF-16, a port that is not an integer in 1..65535, a line break in a setting, a sender that\n"
    "is no mail address, an image the html way cannot send, a list or merge field that cannot be\n"
    "used, a DKIM key that cannot be used, no password for --user, a CA file that cannot be read);\n"
    "130, 143 or 129 stopped by SIGINT, SIGTERM or SIGHUP: the mail in flight is finished, QUIT is\n"
    "said, \"Stopped: the run was interrupted.\" and the summary are printed; a second signal stops\n"
    "at once, abandoning the mail in flight.\n";

// "As above" points at the bad input listed in kPlainRunExit, so this text has to be printed after
// that one.
constexpr std::string_view kCampaignRunExit =
    "SIGINT, SIGTERM or SIGHUP finishes the mail in flight, says QUIT and prints the summary; a\n"
    "second signal stops at once.\n"
    "Exit status of a campaign run: 0 every line delivered (or left out as suppressed or as a\n"
    "duplicate); 3 the run finished with lines refused, deferred or uncertain; 1 it could not go\n"
    "on (no relay answered, or without --keep-going a mail failed); 2 bad input (as above, an\n"
    "unreadable image, a journal of another run, a suppression store or bounce address refused);\n"
    "130 or 143 stopped by SIGINT or SIGTERM, 129 by SIGHUP.\n";

// Lays unbreakable pieces (words, bracketed options) out on lines of at most kWidth characters,
// each line after the first starting at `indent`.
class LineFiller {
public:
  // Without a line break in the text, rfind gives npos and adding 1 wraps it to 0, so the column
  // is the whole length: 20 after "Usage: corvane send ".
  LineFiller(std::string& text, std::size_t indent)
      : text_(text), indent_(indent), column_(text.size() - (text.rfind('\n') + 1)) {}

  void Put(std::string_view piece) {
    // The 1 is the blank before the piece: at column 90 a piece of 9 characters still fits (90 + 1
    // + 9 = 100), one of 10 moves down. An empty line is never broken again, so a piece wider than
    // the line overruns it instead of leaving a blank line above.
    if (!lineEmpty_ && column_ + 1 + piece.size() > kWidth) NewLine();
    if (!lineEmpty_) text_ += ' ';
    text_ += piece;
    column_ += piece.size() + (lineEmpty_ ? 0 : 1);
    lineEmpty_ = false;
  }
  void PutWords(std::string_view words) {
    while (!words.empty()) {
      const std::size_t blank = words.find(' ');
      // A blank at the front means two in a row or a leading one; it is dropped without a Put,
      // which would otherwise add an empty piece and a second blank.
      if (blank != 0) Put(words.substr(0, blank));
      words.remove_prefix(blank == std::string_view::npos ? words.size() : blank + 1);
    }
  }
  void NewLine() {
    text_ += '\n';
    text_.append(indent_, ' ');
    column_ = indent_;
    lineEmpty_ = true;
  }

private:
  std::string& text_;
  std::size_t indent_;
  // Characters on the current line so far, the indent or label included.
  std::size_t column_;
  // True until a piece is put on the line, even when a label or indent stands there, so the first
  // piece gets no blank of its own before it.
  bool lineEmpty_ = true;
};

// The option as the usage shows it, without brackets: "--list FILE", "--tls none|starttls|...".
std::string UsageName(const CommandOption& option) {
  std::string text(option.name);
  if (option.TakesValue()) (text += ' ') += option.UsageArgument();
  return text;
}

// A Required or Optional option with those that stand beside it or inside its bracket.
std::string JoinPiece(std::span<const CommandOption> options, const OptionShow& show) {
  std::string text;
  int open = 0;  // brackets open
  for (const CommandOption& option : options) {
    switch (option.usage) {
      case UsagePlace::Required: break;
      case UsagePlace::Optional: text += '['; open = 1; break;
      case UsagePlace::Joined: text += ' '; break;
      // The first nested option opens an inner bracket; a further one closes that and opens the
      // next, so the depth stays at 2. Optional, Nested, Nested gives "[a [b] [c]]", the last two
      // brackets coming from the return.
      case UsagePlace::Nested:
        text += open == 2 ? "] [" : " [";
        open = 2;
        break;
      case UsagePlace::Or: text += " | "; break;
    }
    text += show(option);
  }
  return text.append(static_cast<std::size_t>(open), ']');
}

// The length of the run of options from `options` front that makes one usage piece.
std::size_t PieceLength(std::span<const CommandOption> options) {
  // The first option is taken whatever its place, so the length is at least 1 and the loop in
  // UsagePieces moves on. The run ends before the next Required or Optional option.
  std::size_t length = 1;
  while (length < options.size() && options[length].usage != UsagePlace::Required &&
         options[length].usage != UsagePlace::Optional)
    ++length;
  return length;
}

// "  --list FILE       the address list...", its help wrapped below itself; a long name on a line of its own.
void AppendOptionHelp(std::string& text, const CommandOption& option) {
  std::string label = "  " + std::string(option.name);
  if (option.TakesValue()) (label += ' ') += option.argument;
  text += label;
  // A label of 19 characters still gets one blank before its help; from 20 on the help would touch
  // it, so it starts on the next line instead.
  if (label.size() < kHelpColumn) text.append(kHelpColumn - label.size(), ' ');
  LineFiller filler(text, kHelpColumn);
  if (label.size() >= kHelpColumn) filler.NewLine();
  // A line break inside the help text is kept as a forced break, and the words between breaks are
  // wrapped. The last part has no break after it, so the loop ends in the middle, once that part
  // is written.
  for (std::string_view help = option.help;;) {
    const std::size_t end = help.find('\n');
    filler.PutWords(help.substr(0, end));
    if (end == std::string_view::npos) break;
    filler.NewLine();
    help.remove_prefix(end + 1);
  }
  text += '\n';
}

void AppendGroupHelp(std::string& text, const OptionGroupTitle& group) {
  text += group.title;
  text += ":\n";
  // Goes through the whole table, so the options of a group need not stand together there; they
  // appear in table order.
  for (const CommandOption& option : CommandOptions())
    if (option.group == group.group) AppendOptionHelp(text, option);
}

// "       corvane --help" and the like, a note in a column of its own.
void AppendOtherUse(std::string& text, const OtherUse& use) {
  std::string line = "corvane";
  if (!use.arguments.empty()) (line += ' ') += use.arguments;
  if (!use.note.empty()) {
    // At least one blank separates the note: "corvane" is padded from 7 to 19 characters, while
    // "corvane bounces ..." already has 19 and grows to 20.
    line.resize(std::max(line.size() + 1, kOtherUseNoteColumn), ' ');
    ((line += '(') += use.note) += ')';
  }
  ((text += kOtherUsesIndent) += line) += '\n';
}

}  // namespace

// The span points into a constant array of static lifetime, so callers may keep it.
std::span<const OtherUse> OtherUses() { return kOtherUses; }

std::vector<UsagePiece> UsagePieces(const OptionShow& show) {
  std::vector<UsagePiece> pieces;
  const auto options = CommandOptions();
  for (std::size_t at = 0; at < options.size();) {
    const std::size_t length = PieceLength(options.subspan(at));
    // The piece takes the group of its first option, and UsageText breaks the line by that group.
    pieces.push_back({options[at].group, JoinPiece(options.subspan(at, length), show)});
    at += length;
  }
  return pieces;
}

std::string UsageText() {
  std::string text(kUsageStart);
  LineFiller filler(text, kUsageStart.size());
  const auto pieces = UsagePieces(UsageName);
  for (std::size_t at = 0; at < pieces.size(); ++at) {
    // Each change of group starts a new line, so groups are not mixed on one; the first piece has
    // no predecessor to compare with.
    if (at != 0 && pieces[at].group != pieces[at - 1].group) filler.NewLine();
    filler.Put(pieces[at].text);
  }
  text += '\n';
  for (const OtherUse& use : kOtherUses) AppendOtherUse(text, use);
  return text;
}

constexpr std::string_view kCheck =
    "corvane check connects to nothing: it builds the mail as send would and prints what a sender\n"
    "should know, each line an error, a warning or a note with the option that mends it: the mail's\n"
    "size (and the list's), the HTML's size against Gmail's clipping, images over 1 MB or 2,000 pixels\n"
    "wide, images without alt text, links to local files, addresses that repeat or cannot be addresses, merge fields no\n"
    "column fills, and no text part, List-Unsubscribe, Message-ID or DKIM.\n"
    "Exit status of check: 0 nothing to mend; 1 warnings; 2 errors (or bad input).\n";

std::string HelpText() {
  std::string text = UsageText();
  (text += '\n') += kAbout;
  // The line break is added before the call, which leaves a blank line above each group title.
  for (const OptionGroupTitle& group : OptionGroups()) AppendGroupHelp(text += '\n', group);
  ((text += '\n') += kOutput) += kPlainRunExit;
  (text += '\n') += kCampaignRunExit;
  return (text += '\n') += kCheck;
}

std::string_view AboutText() { return kAbout; }
std::string_view OutputText() { return kOutput; }
std::string_view PlainRunExitText() { return kPlainRunExit; }
std::string_view CampaignRunExitText() { return kCampaignRunExit; }

// The two literals are joined at compile time, so CORVANE_VERSION has to be a macro that expands
// to a string literal.
std::string VersionText() { return "corvane " CORVANE_VERSION; }
