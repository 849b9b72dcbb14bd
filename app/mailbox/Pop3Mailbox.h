#pragma once
// A POP3 mailbox read through libcurl: UIDL names the messages, TOP with every line (or RETR where
// TOP is not offered) reads one, and putting a message aside deletes it with DELE in the same session. The deletions
// take effect only at the QUIT of Close(): a session that ends any other way deletes nothing. A
// message another client deleted since the listing (a server may not lock the mailbox for the
// session) is gone: the server refuses it, and a new session's listing no longer has it.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/mailbox/CurlSession.h"
#include "app/mailbox/MailboxSource.h"

class TPop3Mailbox : public TMailboxSource {
public:
  TPop3Mailbox(const TRemoteMailboxSettings& settings, TMailServerAddress address);
  ~TPop3Mailbox() override;

  std::vector<std::string> MessageIds() override;
  std::optional<std::string> Fetch(const std::string& id) override;
  void PutAside(const std::string& id) override;
  void Close() override;

private:
  std::string Number(const std::string& id) const;
  bool MayBeGone(const TCurlOutcome& fetched) const;

  TCurlSession session_;
  std::map<std::string, std::string> numbers_;  // UIDL -> this session's message number
  bool canTop_ = false;
  bool closed_ = false;
  bool deleting_ = false;  // a DELE was sent, which only this session's QUIT makes
};

namespace pop3reply {
struct TUidlEntry {
  std::string number;
  std::string uidl;
};
// The lines of a UIDL listing ("1 whqtswO00WBw418f9t5JxYwZ"), as libcurl hands them over (the
// status line and the final dot left out); throws EMailboxError on a line of another form.
std::vector<TUidlEntry> UidlListing(std::string_view lines);
}  // namespace pop3reply
