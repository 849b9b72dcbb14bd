#pragma once
// How the SMTP client protects its conversation: plain settings that the command's options fill
// (and the window's, once it has them). The defaults are plain SMTP as the client always spoke it.
#include <memory>
#include <string>

#include "smtp/SecurityAdvice.h"

enum class SmtpTls {
  None,      // plain SMTP throughout
  StartTls,  // STARTTLS after EHLO; a server that does not offer it fails the conversation
  Implicit,  // TLS from the first byte (port 465)
  Auto,      // STARTTLS when the server offers it, else plain
};

struct SmtpSecuritySettings {
  SmtpTls tls = SmtpTls::None;
  // Off: any certificate is taken. On, a certificate that does not verify fails the handshake,
  // except under Auto without a login, where it is taken with a warning (opportunistic TLS).
  bool verifyCertificate = true;
  std::string caFile;  // trusted roots in PEM; empty: the system's store
  // Log in right after EHLO, so a refused login fails the conversation before any mail; off, the
  // login runs inside the first SendMail as it always did.
  bool logInAfterGreeting = false;
  // Set AuthenticationType to the best mechanism the server offers (PLAIN before LOGIN) once the
  // conversation is open.
  bool bestAuthMechanism = false;
  // Traffic to a loopback address (a local relay) never leaves the machine: a login in the clear
  // to it is let through (every other one is refused before the password leaves), and a plain
  // conversation under Auto goes without the warning every other one gets.
  bool trustLoopback = true;
  // Words what a person can do about a failure here; none: the failures say what went wrong only.
  std::shared_ptr<const TSecurityAdvice> advice;
};
