#pragma once
// A mailbox the reports are read from: Maildir, mbox, IMAP or POP3. Messages are read without
// being marked (no \Seen, no move); only those attributed to Corvane's mail are put aside, and
// only after the store has committed what they decided.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TMailboxSource {
public:
  virtual ~TMailboxSource() = default;

  // The source's own name of each message, in the mailbox's order: a Maildir file name, an mbox
  // message's offset, an IMAP UID, a POP3 UIDL.
  virtual std::vector<std::string> MessageIds() = 0;
  // The whole message as stored, read without marking it; nothing when it is no longer there
  // (another mail client moved or deleted it since it was listed).
  virtual std::optional<std::string> Fetch(const std::string& id) = 0;
  // Puts aside a message whose decision is committed: IMAP moves it to "Corvane/Processed"
  // (created when missing), POP3 deletes it, a Maildir moves it to its ".Corvane.Processed"
  // folder; an mbox is only read.
  virtual void PutAside(const std::string& id) = 0;
  // Puts aside each message of `ids`; a source that can do so in one command (IMAP) does.
  virtual void PutAsideAll(const std::vector<std::string>& ids) {
    for (const std::string& id : ids) PutAside(id);
  }
  // Ends the session in order (POP3's deletions take effect at its QUIT).
  virtual void Close() = 0;
};

// Where a remote mailbox is and how to log in: "imaps://host[:port]/INBOX", "imap://..." (STARTTLS,
// required unless the host is loopback), "pop3s://host[:port]" or "pop3://..." (the same).
struct TRemoteMailboxSettings {
  std::string url;
  std::string user;
  std::string password;      // empty with a token
  std::string oauthToken;    // XOAUTH2 bearer token, when given instead of a password
  std::string caFile;        // trusted certificates beside the system's; empty: the system's only
  bool tlsNoVerify = false;  // certificate and host name left unchecked (warned about by the caller)
  std::chrono::milliseconds timeout{30000};
};

// Connects and logs in; failures are EMailboxError with the host, port and the server's words.
std::unique_ptr<TMailboxSource> OpenRemoteMailbox(const TRemoteMailboxSettings& settings);
