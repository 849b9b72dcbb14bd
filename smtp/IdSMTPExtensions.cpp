/*
 * Finds extension keywords in an EHLO reply and picks the SMTPUTF8 parameter from a message's
 * addresses.
 */
#include "smtp/IdSMTPExtensions.h"

#include "message/IdMessage.h"
#include "platform/TextUtils.h"

namespace {

constexpr std::size_t kKeywordAt = 4;  // right behind the code and its separator

bool AnyNonAscii(const TIdEMailAddressList& addresses) {
  for (std::size_t i = 0; i < addresses.Count(); ++i)
    if (!IsAscii(addresses[i].Address)) return true;
  return false;
}

}  // namespace

bool OffersExtension(const TStringList& ehloReply, std::string_view keyword) {
  for (std::size_t index = 1; index < ehloReply.Count(); ++index) {
    const std::string_view line = ehloReply[index];
    // A line with nothing behind its code is skipped; substr would throw on one shorter than 4.
    if (line.size() <= kKeywordAt) continue;
    const std::string_view rest = line.substr(kKeywordAt);
    // The keyword ends at the first blank or "=": "250-AUTH=LOGIN" gives "AUTH"; with neither, the
    // whole rest is compared.
    if (SameText(rest.substr(0, rest.find_first_of(" =")), keyword)) return true;
  }
  return false;
}

std::string MailFromParameters(const TIdMessage& message, bool smtpUtf8Offered) {
  const bool needed = !IsAscii(message.From().Address) || AnyNonAscii(message.Recipients()) ||
                      AnyNonAscii(message.CCList()) || AnyNonAscii(message.BccList());
  return smtpUtf8Offered && needed ? " SMTPUTF8" : "";
}
