#pragma once
// The service extensions an EHLO reply announces, as far as the mail transaction depends on them.
#include <string>
#include <string_view>

#include "platform/StringList.h"

class TIdMessage;

// Whether a line of the EHLO reply after the first (which only greets) names `keyword`, without
// regard to case, as its extension: "250-SMTPUTF8", "250 SIZE 1000".
bool OffersExtension(const TStringList& ehloReply, std::string_view keyword);

// The parameters that follow "Mail from:<...>": " SMTPUTF8" when the server offers it and an
// envelope address holds bytes outside ASCII (RFC 6531), else none, so ASCII mail stays as it was.
std::string MailFromParameters(const TIdMessage& message, bool smtpUtf8Offered);
