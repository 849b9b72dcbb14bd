#pragma once
// The parameters that follow "Mail from:<...>".
#include <string>

class TIdMessage;

// " SMTPUTF8" when the server offers it and an envelope address holds bytes outside ASCII (RFC
// 6531), else none, so ASCII mail stays as it was.
std::string MailFromParameters(const TIdMessage& message, bool smtpUtf8Offered);
