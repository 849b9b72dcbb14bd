#pragma once
// An IMAP mailbox read through libcurl. The mailbox is read while the server holds it read-only
// (EXAMINE), so fetching a message cannot set its \Seen flag; it is selected for writing only to
// put messages aside, a batch in one command: moved by UID to "Corvane<separator>Processed" under
// the personal namespace's prefix ("INBOX.Corvane.Processed" where every folder sits under
// "INBOX."; created when missing), or, on a server without MOVE, copied, flagged \Deleted and
// expunged by their UIDs alone. UIDs are only used under the UIDVALIDITY they were listed with. A
// message another client moved or deleted since it was listed is gone: the server has none under
// its UID, and libcurl, as it drops the connection then, is given a new one.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/mailbox/CurlSession.h"
#include "app/mailbox/MailboxSource.h"

class TImapMailbox : public TMailboxSource {
public:
  TImapMailbox(const TRemoteMailboxSettings& settings, TMailServerAddress address);

  std::vector<std::string> MessageIds() override;
  std::optional<std::string> Fetch(const std::string& id) override;
  void PutAside(const std::string& id) override;
  void PutAsideAll(const std::vector<std::string>& ids) override;
  void Close() override;

private:
  enum class Access { ReadOnly, ReadWrite };
  // Messages listed or moved a command. libcurl (7.88 as Debian 12 has it) counts a reply's
  // lines against its 300 KB limit for headers in a way that grows with the square of the lines
  // read at once: a reply of 200 short lines can already fail.
  static constexpr std::size_t kLinesAtMost = 100;
  // Messages moved a command when the server reports them in one line (QRESYNC's VANISHED): each
  // change costs some servers a sync of the whole mailbox, and the UID set stays a few KB.
  static constexpr std::size_t kMovedAtMost = 1000;

  // Opens the mailbox read-only (EXAMINE) or for writing (SELECT): the number of its messages.
  std::size_t Open(Access access);
  // Opens it so unless it already is.
  void Hold(Access access);
  bool EnableQresync();
  void Reconnected();
  // Whether the mailbox has a message under the UID `id`.
  bool Holds(const std::string& id);
  std::string ProcessedFolder();
  std::string ProcessedFolderName();
  std::string Uid(const std::string& id) const;
  std::string UidSet(std::span<const std::string> ids) const;
  void MoveToProcessed(const std::string& uids);

  TCurlSession session_;
  std::string mailbox_;        // as the server names it
  std::string mailboxPath_;    // as the URLs name it, with the UIDVALIDITY it is read under
  std::string uidValidity_;
  Access access_ = Access::ReadOnly;
  std::optional<std::string> processed_;  // the folder, once it is known to exist
  bool canMove_ = false;
  bool canExpungeByUid_ = false;
  bool reportsVanished_ = false;  // QRESYNC is enabled
  bool hasNamespace_ = false;
};

// The readers of the server's untagged responses that libcurl hands over as text.
namespace imapreply {
// The UID of each "* 12 FETCH (UID 345)" line; throws EMailboxError on a UID that is not a number.
std::vector<std::string> FetchedUids(std::string_view lines);
// The number of the last "* n EXISTS" line, 0 when there is none.
std::size_t Exists(std::string_view lines);
// The value of the last "[UIDVALIDITY n]" code, empty when there is none.
std::string UidValidity(std::string_view lines);
// Whether a "* CAPABILITY" line names `capability`.
bool HasCapability(std::string_view lines, std::string_view capability);
// Whether a "* ENABLED" line names `extension`.
bool Enabled(std::string_view lines, std::string_view extension);
// The hierarchy separator of the first "* LIST (...) "sep" name" line; empty for NIL or no line.
std::string ListSeparator(std::string_view lines);
// The personal namespace of a NAMESPACE response: where a user's own folders sit.
struct TImapNamespace {
  std::string prefix;     // "" or, on servers that keep every folder under it, e.g. "INBOX."
  std::string separator;  // one character, "" for a flat hierarchy
};
// The first personal namespace of the "* NAMESPACE" line; none when it is NIL, when there is no
// such line, or when it cannot be read.
std::optional<TImapNamespace> PersonalNamespace(std::string_view lines);
// Whether the reply to a UID FETCH that brought no message says the server has none under the
// UID: a tagged OK all the same, "BODY[] NIL" (Dovecot, for one another session expunged), or the
// code [EXPUNGEISSUED]. A NO or BAD for any other reason is no such word.
bool NoSuchMessage(std::string_view lines);
// Whether any "* LIST" line is present.
bool Listed(std::string_view lines);
// `text` as an IMAP quoted string; throws EMailboxError for characters a quoted string cannot hold.
std::string Quoted(std::string_view text);
}  // namespace imapreply
