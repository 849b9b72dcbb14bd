#pragma once
// The login exchanges beside AUTH LOGIN (which TIdSMTP runs itself): PLAIN with its initial
// response (RFC 4616, RFC 4954) and XOAUTH2 with a bearer token. The secret lines leave base64
// encoded, and every buffer of ours that held them is wiped once they are sent.
#include <cstdint>
#include <string>
#include <string_view>

#include "net/IdTCPConnection.h"
#include "smtp/IdSMTP.h"

// The scheme name an EHLO reply offers for `type` ("LOGIN", "PLAIN", "XOAUTH2"); empty for atNone.
std::string_view AuthSchemeName(TAuthenticationType type);

// "AUTH PLAIN" with UserId and Password; 235 accepted, anything else fails with EIdProtocolReplyError.
void AuthPlain(TIdSMTP& smtp);
// "AUTH XOAUTH2" with UserId and the bearer token in Password. A refusal comes as a 334 challenge
// with the server's error, answered by an empty line; the final reply then fails the exchange.
void AuthXOAuth2(TIdSMTP& smtp);

// Sends `secretLine` and reads the reply, then overwrites the line and the write buffer.
std::int16_t SendSecretCommand(TIdTCPConnection& connection, std::string secretLine, const TIdReplyCodes& accepted);
