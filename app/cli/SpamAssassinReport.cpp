/*
 * Scores a mail by running SpamAssassin as a child process and turning its text report into one
 * finding. The mail goes in through one pipe while the report is collected from another, under a
 * single deadline. The collected text is then parsed into a score, a threshold and a list of
 * rules, from which the finding's sentence is made. Whatever goes wrong on the way, be it a
 * missing program, a timeout or an unreadable report, becomes a note instead of an exception.
 */
#include "app/cli/SpamAssassinReport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>

#include "platform/FileDescriptor.h"
#include "platform/TextUtils.h"

namespace {

constexpr std::string_view kDetails = "Content analysis details:";
constexpr std::size_t kTopRules = 5;

// None unless the whole text is a number, so an empty word or "points," is refused rather than
// read in part.
std::optional<double> Number(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Cuts the line off the front of `text`, without its LF or CRLF. A last line without a newline is
// taken whole and leaves `text` empty; an empty `text` gives an empty line, so loops must test for
// that themselves.
std::string_view NextLine(std::string_view& text) {
  const std::size_t end = text.find('\n');
  std::string_view line = text.substr(0, end);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

// Cuts the next word off the front of `line`, with only spaces as separators. The blanks after the
// word stay, and a line of nothing but blanks gives an empty word and becomes empty.
std::string_view Word(std::string_view& line) {
  const std::size_t start = line.find_first_not_of(' ');
  if (start == std::string_view::npos) return line = {};
  line.remove_prefix(start);
  const std::size_t end = std::min(line.find(' '), line.size());
  const std::string_view word = line.substr(0, end);
  line.remove_prefix(end);
  return word;
}

// What the child wrote on its standard output, and how it ended.
struct ChildOutcome {
  bool started = false;
  bool timedOut = false;
  int status = 0;
  std::string out;
};

// Runs `argv` (argv[0] a full path, no shell) with `input` on its standard input; its standard error
// is dropped. Killed by its PID when it takes longer than `limit`.
ChildOutcome RunWithInput(const std::vector<std::string>& argv, std::string_view input, std::chrono::seconds limit) {
  ChildOutcome outcome;
  int toChild[2], fromChild[2];
  // Without O_CLOEXEC the child would inherit the writing end of its own input and never see it
  // end. The copies dup2 makes below do not carry the flag, so they survive execv.
  if (::pipe2(toChild, O_CLOEXEC) != 0) return outcome;
  TFileDescriptor childIn(toChild[0]), feed(toChild[1]);
  if (::pipe2(fromChild, O_CLOEXEC) != 0) return outcome;
  TFileDescriptor drain(fromChild[0]), childOut(fromChild[1]);
  // Built before fork, so that the child allocates nothing and only makes system calls until
  // execv.
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return outcome;
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    if (::dup2(childIn.Get(), STDIN_FILENO) < 0 || ::dup2(childOut.Get(), STDOUT_FILENO) < 0 ||
        (null >= 0 && ::dup2(null, STDERR_FILENO) < 0))
      ::_exit(127);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  // Says only that fork worked. A failed execv shows up later, as output without a report.
  outcome.started = true;
  // The parent must give up the child's ends: while it held the writing end of the output pipe,
  // the reads below would never meet the end of the file.
  childIn = TFileDescriptor();
  childOut = TFileDescriptor();
  ::fcntl(feed.Get(), F_SETFL, O_NONBLOCK);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::size_t written = 0;
  if (input.empty()) feed = TFileDescriptor();
  // Feeds and drains in the same loop. Writing the whole mail first could block both sides for
  // good, each waiting on a full pipe.
  while (drain.IsOpen()) {
    // Taken anew each round from the fixed deadline, so signals and output that trickles in do not
    // stretch the limit.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      outcome.timedOut = true;
      ::kill(pid, SIGKILL);
      break;
    }
    // poll ignores a negative descriptor, which leaves only the output to wait for once the mail
    // is written.
    pollfd fds[2] = {{drain.Get(), POLLIN, 0}, {feed.IsOpen() ? feed.Get() : -1, POLLOUT, 0}};
    if (::poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    if (fds[1].revents & (POLLOUT | POLLERR | POLLHUP)) {
      const ssize_t sent = ::write(feed.Get(), input.data() + written, input.size() - written);
      if (sent > 0) written += static_cast<std::size_t>(sent);
      if (sent < 0 && errno != EAGAIN) written = input.size();  // it stopped reading: it has what it wants
      // Closing the pipe is what tells the child that the mail is complete.
      if (written == input.size()) feed = TFileDescriptor();
    }
    // A hang-up is read too, because data may still be in the pipe; the read that returns 0 then
    // closes `drain` and ends the loop.
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buffer[8192];
      const ssize_t got = ::read(drain.Get(), buffer, sizeof buffer);
      if (got > 0) outcome.out.append(buffer, static_cast<std::size_t>(got));
      else if (got == 0 || errno != EINTR) drain = TFileDescriptor();
    }
  }
  ::waitpid(pid, &outcome.status, 0);
  return outcome;
}

std::string Points(double points) {
  char text[16];
  std::snprintf(text, sizeof text, "%.1f", points);
  return text;
}

CheckFinding ScoreFinding(const SpamAssassinScore& score) {
  std::vector<SpamAssassinRule> rules = score.rules;
  // Highest points first, with equal ones in the report's order. Rules with negative points sort
  // last and are the first to be cut when there are more than kTopRules.
  std::stable_sort(rules.begin(), rules.end(), [](const auto& a, const auto& b) { return a.points > b.points; });
  if (rules.size() > kTopRules) rules.resize(kTopRules);
  // Reaching the threshold is enough: 5.0 of 5.0 is a warning, 4.9 a note.
  const bool spam = score.score >= score.required;
  std::string text = "SpamAssassin's local tests score the mail " + Points(score.score) + " (" +
                     (spam ? "at or over" : "under") + " its threshold of " + Points(score.required) + ")";
  if (!rules.empty()) text += "; the rules that weigh most:";
  for (std::size_t i = 0; i < rules.size(); ++i) {
    text += (i == 0 ? " " : ", ") + rules[i].name + " " + Points(rules[i].points);
    if (!rules[i].description.empty()) text += " (" + rules[i].description + ")";
  }
  return {spam ? CheckSeverity::Warning : CheckSeverity::Note, text, {}};
}

}  // namespace

std::optional<SpamAssassinScore> ReadSpamAssassinReport(std::string_view output) {
  const std::size_t details = output.find(kDetails);
  if (details == std::string_view::npos) return std::nullopt;
  // Starts right behind the heading, so the first line read is the rest of the heading's own line.
  std::string_view rest = output.substr(details + kDetails.size());
  // "  (5.1 points, 5.0 required)"
  std::string_view head = NextLine(rest);
  const std::size_t open = head.find('(');
  if (open == std::string_view::npos) return std::nullopt;
  head.remove_prefix(open + 1);
  SpamAssassinScore score;
  // For the line above, the words after the bracket are "5.1", "points," and "5.0"; "required)" is
  // left unread.
  const auto points = Number(Word(head));
  if (!points || Word(head) != "points,") return std::nullopt;
  const auto required = Number(Word(head));
  if (!required) return std::nullopt;
  score.score = *points;
  score.required = *required;
  // " pts rule name              description", a line of dashes, then a rule a line; a long
  // description goes on in lines that start with blanks.
  while (!rest.empty() && !NextLine(rest).starts_with("----")) {
  }
  while (!rest.empty()) {
    std::string_view line = NextLine(rest);
    // A blank line ends the table, so text after it is not taken for rules.
    if (Trim(line).empty()) break;
    std::string_view fields = line;
    // Words are cut from the copy `fields`, because a continuation line is needed whole. " 1.2
    // NAME some text" gives 1.2, NAME and "some text"; in a line that starts with "[score:" the
    // first word is no number, so it joins the rule before it.
    const auto rulePoints = Number(Word(fields));
    const std::string_view name = Word(fields);
    if (!rulePoints || name.empty()) {  // a description going on, or a line that names no rule
      // Such a line before the first rule has nothing to join and is dropped.
      if (!score.rules.empty()) (score.rules.back().description += ' ') += Trim(line);
      continue;
    }
    score.rules.push_back({*rulePoints, std::string(name), Trim(fields)});
  }
  return score;
}

std::vector<CheckFinding> SpamAssassinFindings(const std::string& mail, int timeoutSeconds) {
  const auto note = [](std::string text) { return std::vector<CheckFinding>{{CheckSeverity::Note, std::move(text), {}}}; };
  // Asked beforehand because a failed execv could not be told from a run that gave no report.
  if (::access(SpamAssassinProgram, X_OK) != 0)
    return note(std::string("SpamAssassin is not installed (") + SpamAssassinProgram +
                "), so the mail was not scored; Debian's spamassassin package has it");
  const ChildOutcome run =
      RunWithInput({SpamAssassinProgram, "-t", "-L", "-x"}, mail, std::chrono::seconds(timeoutSeconds));
  // Comes before the parsing, so that half a report from a killed child is never used.
  if (run.timedOut)
    return note("SpamAssassin gave no score within " + std::to_string(timeoutSeconds) + " seconds; it was stopped");
  const std::optional<SpamAssassinScore> score = ReadSpamAssassinReport(run.out);
  if (!run.started || !score) return note("SpamAssassin could not score the mail (it gave no report)");
  return {ScoreFinding(*score)};
}
