#pragma once
// The failures of TLS on the connection. Each message names the server as the person typed it
// (host:port); the kind lets a caller that knows the protocol add the advice that fits.
#include <string>

#include "platform/Exception.h"

enum class TlsFailure {
  Setup,        // no client context: the CA file could not be read
  NotTls,       // the server answered with something that is not TLS (a plain-text port)
  Certificate,  // the server's certificate did not verify
  TimedOut,     // no complete handshake within the time limit
  Closed,       // the server closed or reset the connection during the handshake
  Protocol,     // any other failure: an alert, no common version or cipher, a broken record
  Injection,    // the server sent bytes in the clear that would be read as if they came over TLS
};

class EIdTlsError : public EIdException {
public:
  EIdTlsError(TlsFailure failure, std::string message, long verifyError = 0)
      : EIdException(std::move(message)), failure_(failure), verifyError_(verifyError) {}
  TlsFailure Failure() const { return failure_; }
  // For Certificate: OpenSSL's verification error (X509_V_ERR_...); 0 otherwise.
  long VerifyError() const { return verifyError_; }

private:
  TlsFailure failure_;
  long verifyError_;
};
