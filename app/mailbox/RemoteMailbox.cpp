#include "app/mailbox/MailboxError.h"
#include "app/mailbox/MailboxSource.h"

std::unique_ptr<TMailboxSource> OpenRemoteMailbox(const TRemoteMailboxSettings&) {
  throw EMailboxError("IMAP and POP3 mailboxes are not built in yet");
}
