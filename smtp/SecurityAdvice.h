#pragma once
// What a person can do about a conversation that could not be secured. The client names the case;
// the program that set it up words the advice in its own terms (the command its options, the window
// its settings), so the client knows neither. Without advice a message says only what went wrong.
#include <string>

enum class SecurityAdviceCase {
  CertificateForAnotherHost,    // the certificate names another host or address
  CertificateOutOfDate,         // expired, or not valid yet
  CertificateNotTrusted,        // any other failed verification: no trusted root vouches for it
  PlainServerUnderImplicitTls,  // TLS from the first byte met a server that speaks plain SMTP first
  SilentServer,                 // no greeting came: the server may be waiting for a TLS handshake
  LoginInClear,                 // the password would go out unencrypted
};

class TSecurityAdvice {
public:
  virtual ~TSecurityAdvice() = default;
  // The advice for `what` with the server on `port`; empty: none.
  virtual std::string Advice(SecurityAdviceCase what, int port) const = 0;
};
