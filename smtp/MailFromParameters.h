#pragma once
// The parameters that follow "Mail from:<...>".
#include <string>
#include <string_view>
#include <vector>

class TIdMessage;

// " SMTPUTF8" when the server offers it and an envelope address holds bytes outside ASCII (RFC
// 6531), else none, so ASCII mail stays as it was.
std::string MailFromParameters(const TIdMessage& message, bool smtpUtf8Offered);
// The same for a transaction's envelope given as its addresses.
std::string MailFromParameters(std::string_view from, const std::vector<std::string>& recipients, bool smtpUtf8Offered);
