/*
 * Picks the mailbox class from the URL's scheme.
 */
#include "app/mailbox/CurlSession.h"
#include "app/mailbox/ImapMailbox.h"
#include "app/mailbox/MailboxSource.h"
#include "app/mailbox/Pop3Mailbox.h"

std::unique_ptr<TMailboxSource> OpenRemoteMailbox(const TRemoteMailboxSettings& settings) {
  TMailServerAddress address = ParseMailServerUrl(settings.url);
  // The prefix test takes imap and imaps alike; any other scheme that ParseMailServerUrl lets
  // through goes to POP3.
  if (address.scheme.rfind("imap", 0) == 0) return std::make_unique<TImapMailbox>(settings, std::move(address));
  return std::make_unique<TPop3Mailbox>(settings, std::move(address));
}
