#pragma once
// The failures of securing an SMTP conversation and logging in, each naming the server as the
// person typed it (host:port).
#include <cstdint>
#include <string>

#include "net/IdTCPExceptions.h"

// STARTTLS not offered or refused, a login that would go out in the clear, a mechanism the server
// does not offer, a greeting that never came.
class EIdSmtpSecurityError : public EIdException {
public:
  using EIdException::EIdException;
};

// No greeting came under STARTTLS or Auto: often a server waiting for a TLS handshake, but it may
// as well be one too busy to answer in time.
class EIdSmtpSilentGreeting : public EIdSmtpSecurityError {
public:
  using EIdSmtpSecurityError::EIdSmtpSecurityError;
};

// The server refused the login (535 and its kin); the reply code stays readable.
class EIdSmtpAuthenticationFailed : public EIdProtocolReplyError {
public:
  using EIdProtocolReplyError::EIdProtocolReplyError;
};
