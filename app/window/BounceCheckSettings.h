#pragma once
// The mailbox the window reads the bounces from and how, as the operator last gave them; the
// password is not here: the dialog holds it, and the desktop's keyring when it is to be remembered.
#include <QString>
#include <string>

#include "app/mailbox/BounceScore.h"
#include "app/mailbox/OpenMailbox.h"

struct TBounceCheckSettings {
  TMailboxKind kind = TMailboxKind::Imap;
  QString location;  // the URL of a server, the folder of a Maildir, the mbox file
  QString user;
  bool oauth2 = false;            // the password box holds an XOAUTH2 access token
  bool rememberPassword = false;  // kept in the desktop's keyring, never in the settings file
  QString caFile;                 // empty: the system's certificates
  TSoftBounceRule rule;
  bool dryRun = false;

  // The keyring entry of the login: "user@imaps://host/INBOX", never an SMTP login's "user@host",
  // for no host name holds "://".
  std::string KeyringKey() const;
  // The location as the mailbox library takes it: a path as bytes of its name, a URL as UTF-8.
  std::string Location() const;
  bool operator==(const TBounceCheckSettings&) const = default;
};
