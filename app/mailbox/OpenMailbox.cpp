/*
 * Picks the reader by kind: a local one returns before the login is touched, a remote one takes
 * the location as its URL.
 */
#include "app/mailbox/OpenMailbox.h"

#include "app/input/Secret.h"
#include "app/mailbox/MaildirMailbox.h"
#include "app/mailbox/MboxMailbox.h"

namespace {

void WipeLogin(TRemoteMailboxSettings& login) {
  WipeString(login.password);
  WipeString(login.oauthToken);
}

}  // namespace

std::unique_ptr<TMailboxSource> OpenMailbox(TMailboxKind kind, const std::string& location,
                                            TRemoteMailboxSettings& login) {
  if (kind == TMailboxKind::Maildir) return std::make_unique<TMaildirMailbox>(location);
  if (kind == TMailboxKind::Mbox) return std::make_unique<TMboxMailbox>(location);
  login.url = location;
  std::unique_ptr<TMailboxSource> source;
  try {
    source = OpenRemoteMailbox(login);
  } catch (...) {
    // This is the caller's own object: another attempt needs the password or token filled in
    // again.
    WipeLogin(login);
    throw;
  }
  WipeLogin(login);
  return source;
}
