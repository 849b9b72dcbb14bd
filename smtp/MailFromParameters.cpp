/*
 * Decides whether Mail from asks for SMTPUTF8: one non-ASCII sender or recipient is enough, but
 * only when the server offers it.
 */
#include "smtp/MailFromParameters.h"

#include "message/IdMessage.h"
#include "platform/TextUtils.h"

namespace {

bool AnyNonAscii(const TIdEMailAddressList& addresses) {
  for (std::size_t i = 0; i < addresses.Count(); ++i)
    if (!IsAscii(addresses[i].Address)) return true;
  return false;
}

}  // namespace

std::string MailFromParameters(const TIdMessage& message, bool smtpUtf8Offered) {
  // BccList counts too, since SendMail names its addresses in RCPT commands as well.
  const bool needed = !IsAscii(message.From().Address) || AnyNonAscii(message.Recipients()) ||
                      AnyNonAscii(message.CCList()) || AnyNonAscii(message.BccList());
  return smtpUtf8Offered && needed ? " SMTPUTF8" : "";
}

std::string MailFromParameters(std::string_view from, const std::vector<std::string>& recipients, bool smtpUtf8Offered) {
  bool needed = !IsAscii(from);
  // Once needed is true it stays true, whatever addresses follow.
  for (const std::string& address : recipients) needed = needed || !IsAscii(address);
  return smtpUtf8Offered && needed ? " SMTPUTF8" : "";
}
