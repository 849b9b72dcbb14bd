#include "app/mailbox/ImapMailbox.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>
#include <span>

#include "app/mailbox/MailboxError.h"

namespace imapreply {
namespace {

// Each CRLF- or LF-ended line of `lines`, without its ending.
template <class Visit>
void ForEachLine(std::string_view lines, Visit visit) {
  while (!lines.empty()) {
    const auto end = lines.find('\n');
    std::string_view line = lines.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    visit(line);
    // A last line without an ending has been visited by now; nothing follows it.
    if (end == std::string_view::npos) break;
    lines.remove_prefix(end + 1);
  }
}

// Only the line is raised to upper case, so `word` must be given in capitals. The space or line
// end required after it keeps "* LISTING" from passing as "* LIST".
bool StartsWithWord(std::string_view line, std::string_view word) {
  if (line.size() < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(line[i])) != word[i]) return false;
  return line.size() == word.size() || line[word.size()] == ' ';
}

std::string_view SkipSpaces(std::string_view text) {
  const auto start = text.find_first_not_of(' ');
  return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

// Takes the next space-separated word off the front of `text`.
std::string_view NextWord(std::string_view& text) {
  text = SkipSpaces(text);
  const std::string_view word = text.substr(0, text.find(' '));
  text.remove_prefix(word.size());
  return word;
}

// UIDs and UIDVALIDITY are 32-bit numbers, at most 4294967295, hence ten digits.
bool IsNumber(std::string_view word) {
  return !word.empty() && word.size() <= 10 && std::all_of(word.begin(), word.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Takes `text` off the front of `line` when it is there.
bool TakeText(std::string_view& line, std::string_view text) {
  if (line.substr(0, text.size()) != text) return false;
  line.remove_prefix(text.size());
  return true;
}

// Takes a quoted string off the front of `line`, unescaped; none when `line` does not begin with a
// whole one (a literal is not read: a reply that uses one for a name is not understood).
std::optional<std::string> TakeQuoted(std::string_view& line) {
  if (line.empty() || line.front() != '"') return std::nullopt;
  std::string value;
  for (size_t i = 1; i < line.size(); ++i) {
    char c = line[i];
    // A quoted string holds 7-bit characters other than CR, LF and NUL (a lone CR is not a line end).
    if (c == '\r' || c == '\n' || c == '\0' || static_cast<unsigned char>(c) > 0x7f) return std::nullopt;
    if (c == '"') {
      line.remove_prefix(i + 1);
      return value;
    }
    if (c == '\\') {
      if (++i == line.size() || (line[i] != '"' && line[i] != '\\')) return std::nullopt;
      c = line[i];
    }
    value += c;
  }
  return std::nullopt;
}

// Takes a hierarchy separator off the front of `line`: a quoted character, or NIL (a flat
// hierarchy) as "".
std::optional<std::string> TakeSeparator(std::string_view& line) {
  if (line.size() >= 3 && std::toupper(static_cast<unsigned char>(line[0])) == 'N' &&
      std::toupper(static_cast<unsigned char>(line[1])) == 'I' && std::toupper(static_cast<unsigned char>(line[2])) == 'L') {
    line.remove_prefix(3);
    return std::string();
  }
  std::optional<std::string> separator = TakeQuoted(line);
  if (separator && separator->size() != 1) return std::nullopt;
  return separator;
}

}  // namespace

std::vector<std::string> FetchedUids(std::string_view lines) {
  std::vector<std::string> uids;
  ForEachLine(lines, [&](std::string_view line) {
    // "* 12 FETCH (UID 345)": a sequence number, then the items as name-value pairs.
    if (!line.starts_with("* ")) return;
    line.remove_prefix(2);
    if (!IsNumber(NextWord(line)) || !StartsWithWord(NextWord(line), "FETCH")) return;
    line = SkipSpaces(line);
    if (!line.starts_with('(')) return;
    // Name-value pairs, where a value may be a list in parentheses ("FLAGS (\Seen) UID 345").
    std::string items(line.substr(1));
    std::ranges::replace(items, '(', ' ');
    std::ranges::replace(items, ')', ' ');
    std::string_view rest = items;
    for (std::string_view word = NextWord(rest); !word.empty(); word = NextWord(rest)) {
      if (!StartsWithWord(word, "UID")) continue;
      const std::string_view value = NextWord(rest);
      if (!IsNumber(value)) throw EMailboxError("the IMAP server listed a message with a UID that is not a number");
      uids.emplace_back(value);
      return;
    }
  });
  return uids;
}

std::size_t Exists(std::string_view lines) {
  std::size_t count = 0;
  ForEachLine(lines, [&](std::string_view line) {
    if (!line.starts_with("* ")) return;
    line.remove_prefix(2);
    const std::string_view number = NextWord(line);
    if (IsNumber(number) && StartsWithWord(SkipSpaces(line), "EXISTS")) count = std::stoull(std::string(number));
  });
  return count;
}

std::string UidValidity(std::string_view lines) {
  std::string value;
  ForEachLine(lines, [&](std::string_view line) {
    if (!StartsWithWord(line, "* OK")) return;
    const auto code = line.find("[UIDVALIDITY ");
    if (code == std::string_view::npos) return;
    // 13 is the length of "[UIDVALIDITY ", so "* OK [UIDVALIDITY 1700] ok" yields "1700".
    const std::string_view rest = line.substr(code + 13);
    const std::string_view number = rest.substr(0, rest.find(']'));
    // The size test holds only if a closing bracket was found, so a number cut off by the line end
    // is not taken. A later valid line replaces an earlier one.
    if (IsNumber(number) && number.size() < rest.size()) value = number;
  });
  return value;
}

namespace {

// Whether a line of `response` ("* CAPABILITY") names `word` among the words after it.
bool ListsWord(std::string_view lines, std::string_view response, std::string_view word) {
  bool found = false;
  ForEachLine(lines, [&](std::string_view line) {
    if (!StartsWithWord(line, response)) return;
    line.remove_prefix(response.size());
    while (!line.empty() && !found) found = StartsWithWord(NextWord(line), word);
  });
  return found;
}

}  // namespace

bool HasCapability(std::string_view lines, std::string_view capability) {
  return ListsWord(lines, "* CAPABILITY", capability);
}

bool Enabled(std::string_view lines, std::string_view extension) { return ListsWord(lines, "* ENABLED", extension); }

std::string ListSeparator(std::string_view lines) {
  std::optional<std::string> separator;
  ForEachLine(lines, [&](std::string_view line) {
    if (separator || !StartsWithWord(line, "* LIST")) return;
    const auto flagsEnd = line.find(')');
    if (flagsEnd == std::string_view::npos) return;
    std::string_view rest = line.substr(flagsEnd + 1);
    rest.remove_prefix(std::min(rest.size(), rest.find_first_not_of(' ')));
    separator = TakeSeparator(rest);
  });
  return separator.value_or("");
}

std::optional<TImapNamespace> PersonalNamespace(std::string_view lines) {
  std::optional<TImapNamespace> personal;
  bool seen = false;
  ForEachLine(lines, [&](std::string_view line) {
    if (seen || !StartsWithWord(line, "* NAMESPACE")) return;
    seen = true;
    // * NAMESPACE (("prefix" "sep" extensions...) more personal...) other shared
    line.remove_prefix(11);
    if (!TakeText(line, " ((")) return;
    std::optional<std::string> prefix = TakeQuoted(line);
    if (!prefix || !TakeText(line, " ")) return;
    std::optional<std::string> separator = TakeSeparator(line);
    if (!separator || line.empty() || (line.front() != ')' && line.front() != ' ')) return;
    personal = TImapNamespace{std::move(*prefix), std::move(*separator)};
  });
  return personal;
}

bool NoSuchMessage(std::string_view lines) {
  bool gone = false;
  ForEachLine(lines, [&](std::string_view line) {
    if (line.find("[EXPUNGEISSUED]") != std::string_view::npos) gone = true;
    if (line.starts_with("* ")) {
      line.remove_prefix(2);
      if (IsNumber(NextWord(line)) && StartsWithWord(SkipSpaces(line), "FETCH") && line.find("BODY[] NIL") != std::string_view::npos)
        gone = true;
    } else if (!line.starts_with('+')) {
      NextWord(line);  // the tag
      if (StartsWithWord(SkipSpaces(line), "OK")) gone = true;
    }
  });
  return gone;
}

bool Listed(std::string_view lines) {
  bool listed = false;
  ForEachLine(lines, [&](std::string_view line) { listed = listed || StartsWithWord(line, "* LIST"); });
  return listed;
}

std::string Quoted(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    // Refusing control characters keeps a line break from ending the command early. Bytes above
    // 0x7e are refused whether char is signed or not: negative values fall under the first test.
    if (c < 0x20 || c > 0x7e) throw EMailboxError("an IMAP mailbox name of printable ASCII characters only is supported");
    // Quotes and backslashes are escaped, so a"b is sent as "a\"b".
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace imapreply

TImapMailbox::TImapMailbox(const TRemoteMailboxSettings& settings, TMailServerAddress address)
    : session_(settings, std::move(address), "IMAP") {
  mailbox_ = session_.Address().path.empty() ? "INBOX" : session_.Address().path;
  imapreply::Quoted(mailbox_);  // refuses a name no command could carry
  // libcurl logs in; asked before a mailbox is selected, as ENABLE must be.
  const TCurlReply capabilities = session_.Perform({}, "CAPABILITY", true, "asking for the capabilities");
  canMove_ = imapreply::HasCapability(capabilities.body, "MOVE");
  canExpungeByUid_ = imapreply::HasCapability(capabilities.body, "UIDPLUS");
  hasNamespace_ = imapreply::HasCapability(capabilities.body, "NAMESPACE");
  // Under QRESYNC the server tells a move's expunged messages in one VANISHED line, not a line
  // each, so a move can take more than kLinesAtMost of them.
  if (imapreply::HasCapability(capabilities.body, "QRESYNC")) reportsVanished_ = EnableQresync();
  // libcurl selects the mailbox; it is then examined, so that reading it marks nothing.
  const TCurlReply opened = session_.Perform(session_.Escape(mailbox_), "EXAMINE " + imapreply::Quoted(mailbox_),
                                             true, "opening " + mailbox_);
  uidValidity_ = imapreply::UidValidity(opened.lines);
  if (uidValidity_.empty()) throw EMailboxError("IMAP server " + session_.Address().Where() + " gave no UIDVALIDITY for " + mailbox_);
  mailboxPath_ = session_.Escape(mailbox_) + ";UIDVALIDITY=" + uidValidity_;
}

bool TImapMailbox::EnableQresync() {
  return imapreply::Enabled(session_.Perform({}, "ENABLE QRESYNC", true, "enabling QRESYNC").lines, "QRESYNC");
}

// On a new connection: what the session had enabled, and the mailbox examined again under the
// UIDVALIDITY its UIDs were listed with.
void TImapMailbox::Reconnected() {
  if (reportsVanished_) EnableQresync();
  Open(Access::ReadOnly);
}

void TImapMailbox::Hold(Access access) {
  if (access != access_) Open(access);
}

std::size_t TImapMailbox::Open(Access access) {
  const TCurlReply opened =
      session_.Perform(mailboxPath_, (access == Access::ReadOnly ? "EXAMINE " : "SELECT ") + imapreply::Quoted(mailbox_),
                       true, "opening " + mailbox_);
  access_ = access;
  if (imapreply::UidValidity(opened.lines) != uidValidity_)
    throw EMailboxError("IMAP server " + session_.Address().Where() + ": the UIDs of " + mailbox_ +
                        " were renumbered (UIDVALIDITY changed) while it was read; read it again");
  return imapreply::Exists(opened.lines);
}

std::vector<std::string> TImapMailbox::MessageIds() {
  const std::size_t count = Open(Access::ReadOnly);
  // A page of messages a command, a line a message: libcurl cuts a reply line longer than its
  // buffer (a SEARCH of every UID on one line outgrows it past a few thousand messages), and fails
  // a reply of more than a few hundred lines (see kLinesAtMost).
  std::vector<std::string> uids;
  std::set<std::string> listed;
  for (std::size_t first = 1; first <= count; first += kLinesAtMost) {
    const std::string range = std::to_string(first) + ":" + std::to_string(std::min(count, first + kLinesAtMost - 1));
    const TCurlReply page = session_.Perform(mailboxPath_, "FETCH " + range + " (UID)", true, "listing " + mailbox_);
    // Another client's expunge renumbers the messages between pages: one may be listed twice, or
    // come only in the next run's list.
    for (std::string& uid : imapreply::FetchedUids(page.body))
      if (listed.insert(uid).second) uids.push_back(std::move(uid));
  }
  return uids;
}

// `id` as a UID for a command: only digits go into one.
std::string TImapMailbox::Uid(const std::string& id) const {
  const bool digits = !id.empty() && id.size() <= 10 &&
                      std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isdigit(c); });
  if (!digits) throw EMailboxError("not an IMAP UID: " + id);
  return id;
}

std::optional<std::string> TImapMailbox::Fetch(const std::string& id) {
  Uid(id);
  Hold(Access::ReadOnly);
  TCurlOutcome fetched = session_.Attempt(mailboxPath_ + "/;UID=" + session_.Escape(id), {}, true, "fetching UID " + id);
  if (fetched.Succeeded()) return std::move(fetched.reply.body);
  // No transfer (an answer without the message), or one libcurl cannot read (the message as NIL).
  const bool noMessage = fetched.code == CURLE_REMOTE_FILE_NOT_FOUND || fetched.code == CURLE_WEIRD_SERVER_REPLY;
  if (!noMessage || !imapreply::NoSuchMessage(fetched.reply.lines)) session_.Fail(fetched);
  session_.Reconnect();
  Reconnected();
  if (Holds(id)) session_.Fail(fetched);  // there after all: the answer was no word of its going
  return std::nullopt;
}

bool TImapMailbox::Holds(const std::string& id) {
  const TCurlReply reply = session_.Perform(mailboxPath_, "UID FETCH " + Uid(id) + " (UID)", true, "looking for UID " + id);
  const std::vector<std::string> uids = imapreply::FetchedUids(reply.lines);
  return std::ranges::find(uids, id) != uids.end();
}

std::string TImapMailbox::ProcessedFolder() {
  if (processed_) return *processed_;
  const std::string folder = ProcessedFolderName();
  const std::string quoted = imapreply::Quoted(folder);
  if (!imapreply::Listed(session_.Perform(mailboxPath_, "LIST \"\" " + quoted, true, "looking for " + folder).body))
    session_.Perform(mailboxPath_, "CREATE " + quoted, true, "creating " + folder);
  processed_ = folder;
  return folder;
}

// Some servers (Courier, older Cyrus) keep every folder under a personal prefix such as "INBOX."
// and refuse one outside it; their NAMESPACE says so. Without NAMESPACE the folder sits at the top
// with the separator of LIST "" "".
std::string TImapMailbox::ProcessedFolderName() {
  std::optional<imapreply::TImapNamespace> personal;
  if (hasNamespace_)
    personal = imapreply::PersonalNamespace(session_.Perform(mailboxPath_, "NAMESPACE", true, "asking for the namespaces").body);
  if (!personal)
    personal = imapreply::TImapNamespace{
        {}, imapreply::ListSeparator(session_.Perform(mailboxPath_, "LIST \"\" \"\"", true, "asking for the hierarchy separator").body)};
  const std::string& separator = personal->separator;
  std::string prefix = personal->prefix;
  if (!separator.empty() && !prefix.empty() && !prefix.ends_with(separator)) prefix += separator;
  return prefix + "Corvane" + (separator.empty() ? std::string("/") : separator) + "Processed";
}

void TImapMailbox::PutAside(const std::string& id) { PutAsideAll({id}); }

void TImapMailbox::PutAsideAll(const std::vector<std::string>& ids) {
  // Without QRESYNC the server answers a move with a line for each message moved.
  const std::size_t most = reportsVanished_ ? kMovedAtMost : kLinesAtMost;
  const std::span<const std::string> all(ids);
  for (std::size_t first = 0; first < all.size(); first += most)
    MoveToProcessed(UidSet(all.subspan(first, std::min(most, all.size() - first))));
}

void TImapMailbox::MoveToProcessed(const std::string& uids) {
  const std::string folder = imapreply::Quoted(ProcessedFolder());
  Hold(Access::ReadWrite);
  const std::string doing = "moving UID " + uids + " to " + *processed_;
  if (canMove_) {
    session_.Perform(mailboxPath_, "UID MOVE " + uids + " " + folder, true, doing);
    return;
  }
  session_.Perform(mailboxPath_, "UID COPY " + uids + " " + folder, true, doing);
  session_.Perform(mailboxPath_, "UID STORE " + uids + " +FLAGS.SILENT (\\Deleted)", true, doing);
  // A plain EXPUNGE would also remove what the user marked \Deleted: without UIDPLUS the copies
  // stay flagged in the mailbox for the user's own client to expunge.
  if (canExpungeByUid_) session_.Perform(mailboxPath_, "UID EXPUNGE " + uids, true, doing);
}

// The UIDs as one IMAP sequence set, runs of consecutive UIDs as ranges: "3:7,9,12:13". One command
// puts many aside, so a server that syncs each change to disk does so once for them all.
std::string TImapMailbox::UidSet(std::span<const std::string> ids) const {
  std::vector<unsigned long long> numbers;
  for (const std::string& id : ids) numbers.push_back(std::stoull(Uid(id)));
  std::ranges::sort(numbers);
  std::string set;
  for (std::size_t i = 0; i < numbers.size();) {
    std::size_t last = i;
    while (last + 1 < numbers.size() && numbers[last + 1] <= numbers[last] + 1) ++last;
    if (!set.empty()) set += ',';
    set += std::to_string(numbers[i]);
    if (numbers[last] != numbers[i]) set += ':' + std::to_string(numbers[last]);
    i = last + 1;
  }
  return set;
}

void TImapMailbox::Close() {
  // LOGOUT, not CLOSE: CLOSE would expunge what the user marked \Deleted.
  session_.End();
}
