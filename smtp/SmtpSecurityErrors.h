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

// The server refused the login (535 and its kin); the reply code stays readable.
class EIdSmtpAuthenticationFailed : public EIdProtocolReplyError {
public:
  using EIdProtocolReplyError::EIdProtocolReplyError;
};
