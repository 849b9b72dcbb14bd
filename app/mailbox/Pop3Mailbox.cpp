#include "app/mailbox/Pop3Mailbox.h"

#include <algorithm>
#include <cctype>

#include "app/mailbox/MailboxError.h"

namespace pop3reply {

std::vector<TUidlEntry> UidlListing(std::string_view lines) {
  std::vector<TUidlEntry> entries;
  while (!lines.empty()) {
    const auto end = lines.find('\n');
    std::string_view line = lines.substr(0, end);
    lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line == ".") continue;
    const auto space = line.find(' ');
    const std::string_view number = line.substr(0, space);
    const std::string_view uidl = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    // RFC 1939: a message number, one space, 1 to 70 characters from 0x21 to 0x7E.
    const bool wellFormed =
        !number.empty() && number.size() <= 10 &&
        std::all_of(number.begin(), number.end(), [](unsigned char c) { return std::isdigit(c); }) &&
        !uidl.empty() && uidl.size() <= 70 && std::all_of(uidl.begin(), uidl.end(), [](char c) { return c > 0x20 && c < 0x7f; });
    if (!wellFormed) throw EMailboxError("the POP3 server's UIDL listing has a line of another form");
    entries.push_back({std::string(number), std::string(uidl)});
  }
  return entries;
}

}  // namespace pop3reply

TPop3Mailbox::TPop3Mailbox(const TRemoteMailboxSettings& settings, TMailServerAddress address)
    : session_(settings, std::move(address), "POP3") {
  // TOP with more lines than any message has is RETR without the \Seen that some servers (Dovecot)
  // record for a retrieved message.
  const std::string capabilities = session_.Perform({}, "CAPA", true, "asking for the capabilities").body;
  canTop_ = capabilities.find("\nTOP\r") != std::string::npos || capabilities.rfind("TOP\r", 0) == 0;
  MessageIds();  // learns this session's numbers
}

TPop3Mailbox::~TPop3Mailbox() {
  // Without Close() the session is cut, not quit: the deletions asked for are forgotten.
  if (!closed_) session_.Abandon();
}

std::vector<std::string> TPop3Mailbox::MessageIds() {
  const auto entries = pop3reply::UidlListing(session_.Perform({}, "UIDL", true, "listing the messages").body);
  std::vector<std::string> ids;
  numbers_.clear();
  for (const auto& entry : entries) {
    if (!numbers_.emplace(entry.uidl, entry.number).second)
      throw EMailboxError("POP3 server " + session_.Address().Where() + " named two messages " + entry.uidl);
    ids.push_back(entry.uidl);
  }
  return ids;
}

std::string TPop3Mailbox::Number(const std::string& id) const {
  const auto found = numbers_.find(id);
  if (found == numbers_.end())
    throw EMailboxError("POP3 server " + session_.Address().Where() + ": no message " + id + " in this session");
  return found->second;
}

std::optional<std::string> TPop3Mailbox::Fetch(const std::string& id) {
  const std::string doing = "fetching message " + id;
  TCurlOutcome fetched = canTop_ ? session_.Attempt({}, "TOP " + Number(id) + " 1000000000", true, doing)
                                 : session_.Attempt(Number(id), {}, true, doing);
  if (fetched.Succeeded()) return std::move(fetched.reply.body);
  if (!MayBeGone(fetched)) session_.Fail(fetched);
  // Another client may have deleted it (a server that does not lock the mailbox for the session
  // lets it): a new session's listing says. Nothing is deleted before the reading ends, so the
  // new session forgets no DELE.
  session_.Reconnect();
  const std::vector<std::string> listed = MessageIds();
  if (std::ranges::find(listed, id) != listed.end()) session_.Fail(fetched);
  return std::nullopt;
}

// The server refused the message (an -ERR), with the connection whole until then.
bool TPop3Mailbox::MayBeGone(const TCurlOutcome& fetched) const {
  return !deleting_ && fetched.code == CURLE_WEIRD_SERVER_REPLY && fetched.reply.lines.find("-ERR") != std::string::npos;
}

void TPop3Mailbox::PutAside(const std::string& id) {
  deleting_ = true;
  session_.Perform(Number(id), "DELE", false, "deleting message " + id);
}

void TPop3Mailbox::Close() {
  if (closed_) return;
  closed_ = true;
  // QUIT is sent here to hear the server confirm the deletions; libcurl's own QUIT, as the handle
  // goes, then finds the connection closed and stays silent.
  session_.Perform({}, "QUIT", false, "ending the session (deleting the messages put aside)");
  session_.End();
}
