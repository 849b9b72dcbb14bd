#pragma once
// Opening the mailbox the reports are read from, the same for the command and the window: which
// kind it is, where it is, and for a server the login, whose secrets are wiped once it is used.
#include <memory>
#include <string>

#include "app/mailbox/MailboxSource.h"

enum class TMailboxKind { Maildir, Mbox, Imap, Pop3 };

inline bool IsRemoteMailbox(TMailboxKind kind) { return kind == TMailboxKind::Imap || kind == TMailboxKind::Pop3; }

// A Maildir or mbox: the folder or file at `location`, `login` unused. IMAP or POP3: connects to the
// URL `location` (its scheme picks the protocol) and logs in with `login`, whose password and token
// are wiped whatever happens. Failures are EMailboxError.
std::unique_ptr<TMailboxSource> OpenMailbox(TMailboxKind kind, const std::string& location,
                                            TRemoteMailboxSettings& login);
