#pragma once
// The secure steps of opening an SMTP conversation, which TIdSMTP::OpenConnection runs in this
// order around its greeting; with the default settings each does exactly what plain SMTP did.
//   StartImplicitTls    TLS from the first byte (Implicit)
//   ReadGreeting        the 220; a silent server gets advice about implicit TLS
//   (EHLO)
//   SecureConversation  STARTTLS, then EHLO again with all learnt before forgotten (RFC 3207 4.2);
//                       the best mechanism; the early login
// Failures name the server as host:port and, where a person can act, what helps, in the words of
// the settings' advice (SecurityAdvice.h); a time limit shows as the client's TimeLimitText words it.
#include "net/TlsOptions.h"

class TIdSMTP;

void StartImplicitTls(TIdSMTP& smtp);
void ReadGreeting(TIdSMTP& smtp);
void SecureConversation(TIdSMTP& smtp);

// How strictly a handshake of `smtp` checks the certificate: Off when the settings say so; Report
// under Auto without a login (opportunistic); Require otherwise, and always when a login follows.
TlsVerify VerificationFor(const TIdSMTP& smtp);

// Fails with EIdSmtpSecurityError when a login would go out unencrypted to anything but a loopback
// address (and to that too when the settings say so). RunAuthentication calls it first.
void RefuseUnprotectedLogin(const TIdSMTP& smtp);
