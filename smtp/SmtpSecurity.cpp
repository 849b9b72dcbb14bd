/*
 * Decides for one SMTP client when TLS starts, how strictly the certificate is checked and whether
 * a login may go out. The functions keep no state of their own: settings, offers and results all
 * live in the TIdSMTP passed in. Both ways into TLS meet in Handshake, which takes its strictness
 * from VerificationFor and adds advice to a failure. SecureConversation needs an EHLO reply
 * already read, and the upgrade comes first because it replaces the offers that the choice of
 * mechanism and the login rely on.
 */
#include "smtp/SmtpSecurity.h"

#include <openssl/x509_vfy.h>

#include <string>
#include <string_view>

#include "net/IdTCPSocket.h"
#include "net/TimeLimitWording.h"
#include "net/TlsExceptions.h"
#include "platform/TextUtils.h"
#include "smtp/IdSMTP.h"
#include "smtp/ReplyCodes.h"
#include "smtp/SaslMechanisms.h"
#include "smtp/SmtpSecurityErrors.h"

namespace {

std::string Label(const TIdSMTP& smtp) { return smtp.Host + ":" + std::to_string(smtp.Port); }

// bestAuthMechanism counts as a login even while AuthenticationType is atNone, because
// VerificationFor asks during the handshake, before SecureConversation has picked a mechanism.
// Without it, Auto would only report a bad certificate and then log in.
bool LoginConfigured(const TIdSMTP& smtp) {
  return smtp.AuthenticationType != atNone || smtp.Security.bestAuthMechanism;
}

void Warn(const TIdSMTP& smtp, const std::string& text) {
  if (smtp.OnSecurityWarning) smtp.OnSecurityWarning(text);
}

// `separator` and the advice for `what`, when the settings carry advice that has some.
std::string Advised(const TIdSMTP& smtp, std::string_view separator, SecurityAdviceCase what) {
  if (!smtp.Security.advice) return {};
  const std::string advice = smtp.Security.advice->Advice(what, smtp.Port);
  return advice.empty() ? std::string() : std::string(separator) + advice;
}

// What follows a failed handshake's message: what it means, and what a person can do about it.
std::string Explained(const TIdSMTP& smtp, const EIdTlsError& failure) {
  switch (failure.Failure()) {
    case TlsFailure::Certificate:
      switch (failure.VerifyError()) {
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
          return Advised(smtp, "; ", SecurityAdviceCase::CertificateForAnotherHost);
        case X509_V_ERR_CERT_HAS_EXPIRED:
        case X509_V_ERR_CERT_NOT_YET_VALID:
          return "; the server's certificate is out of date" +
                 Advised(smtp, "; ", SecurityAdviceCase::CertificateOutOfDate);
        default:
          return Advised(smtp, "; ", SecurityAdviceCase::CertificateNotTrusted);
      }
    case TlsFailure::NotTls:
      // The explanation fits Implicit alone: before an upgrade the server has already spoken SMTP,
      // so there it would tell the reader nothing.
      if (smtp.Security.tls != SmtpTls::Implicit) return {};
      return "; the server speaks plain SMTP first" +
             Advised(smtp, ": ", SecurityAdviceCase::PlainServerUnderImplicitTls);
    default:
      return {};
  }
}

void Handshake(TIdSMTP& smtp, TlsStart start) {
  const TlsVerify verify = VerificationFor(smtp);
  TlsHandshakeResult result;
  try {
    result = smtp.StartTls(verify, smtp.Security.caFile, start);
  } catch (const EIdTlsError& failure) {
    // Thrown again with the same failure kind and verify error, so a caller can still tell the
    // cases apart; only the text grows.
    throw EIdTlsError(failure.Failure(), failure.Message() + Explained(smtp, failure), failure.VerifyError());
  }
  if (verify == TlsVerify::Report && !result.verified)
    Warn(smtp, "warning: the connection to " + Label(smtp) + " is encrypted, but the server is not authenticated: " +
                   "certificate for " + smtp.Host + ": " + result.verifyProblem);
}

bool TrustedLoopback(const TIdSMTP& smtp) {
  const auto peer = DottedIPv4(smtp.Binding().PeerIP());
  return smtp.Security.trustLoopback && peer && (*peer >> 24) == 127;
}

void UpgradeIfOffered(TIdSMTP& smtp) {
  const bool required = smtp.Security.tls == SmtpTls::StartTls;
  if (!smtp.ExtensionOffered("STARTTLS")) {
    if (required) throw EIdSmtpSecurityError(Label(smtp) + " does not offer STARTTLS");
    if (!TrustedLoopback(smtp)) Warn(smtp, "warning: " + Label(smtp) + " does not offer STARTTLS; the mails go out unencrypted");
    return;
  }
  // No accepted codes are named because the reply is judged here: a refusal ends the conversation
  // under StartTls, while under Auto it is a warning and the mails go on in the clear.
  if (smtp.SendCommand("STARTTLS", TIdReplyCodes{}) != ReplyServiceReady) {
    const std::string refusal = Label(smtp) + " refused STARTTLS (" + smtp.LastReplyLine() + ")";
    if (required) throw EIdSmtpSecurityError(refusal);
    Warn(smtp, "warning: " + refusal + "; the mails go out unencrypted");
    return;
  }
  Handshake(smtp, TlsStart::Upgrade);
  smtp.Greet();  // forgets the extensions and schemes the server announced in the clear
}

TAuthenticationType BestOffered(const TIdSMTP& smtp) {
  for (const TAuthenticationType type : {atPlain, atLogin})
    if (smtp.IsAuthSchemeOffered(type)) return type;
  return atNone;
}

std::string Joined(const TStringList& list) {
  std::string text;
  for (const std::string& item : list) text += (text.empty() ? "" : " ") + item;
  return text;
}

// The checks run before any secret is sent, from the connection to the offer to the single
// mechanism, so the error names the first thing that is missing. A refused login keeps its reply
// code in the new exception.
void LogIn(TIdSMTP& smtp) {
  RefuseUnprotectedLogin(smtp);
  const TStringList& offered = smtp.OfferedAuthSchemes();
  if (offered.Empty()) throw EIdSmtpSecurityError(Label(smtp) + " does not offer a login (no AUTH in its EHLO reply)");
  if (smtp.AuthenticationType == atNone)
    throw EIdSmtpSecurityError(Label(smtp) + " offers no login mechanism Corvane speaks (AUTH " + Joined(offered) + ")");
  if (!smtp.IsAuthSchemeOffered(smtp.AuthenticationType))
    throw EIdSmtpSecurityError(Label(smtp) + " does not offer AUTH " + std::string(AuthSchemeName(smtp.AuthenticationType)) +
                               " (AUTH " + Joined(offered) + ")");
  try {
    smtp.RunAuthentication();
  } catch (const EIdProtocolReplyError& refusal) {
    throw EIdSmtpAuthenticationFailed(refusal.ErrorCode(),
                                      Label(smtp) + ": authentication failed (" + refusal.Message() + ")");
  }
}

}  // namespace

TlsVerify VerificationFor(const TIdSMTP& smtp) {
  if (!smtp.Security.verifyCertificate) return TlsVerify::Off;
  if (smtp.Security.tls == SmtpTls::Auto && !LoginConfigured(smtp)) return TlsVerify::Report;
  return TlsVerify::Require;
}

void RefuseUnprotectedLogin(const TIdSMTP& smtp) {
  if (smtp.Encrypted() || TrustedLoopback(smtp)) return;
  throw EIdSmtpSecurityError("refusing to send the password unencrypted to " + Label(smtp) +
                             Advised(smtp, "; ", SecurityAdviceCase::LoginInClear));
}

void StartImplicitTls(TIdSMTP& smtp) {
  if (smtp.Security.tls == SmtpTls::Implicit) Handshake(smtp, TlsStart::Implicit);
}

void ReadGreeting(TIdSMTP& smtp) {
  try {
    smtp.ReadReply({ReplyServiceReady});
  } catch (const EIdReadTimeout&) {
    const SmtpTls mode = smtp.Security.tls;
    // Under None the user asked for no TLS, and under Implicit the handshake is already done, so a
    // server waiting for one cannot explain the silence; the timeout passes on unchanged.
    if (mode == SmtpTls::None || mode == SmtpTls::Implicit) throw;
    throw EIdSmtpSilentGreeting(Label(smtp) + " sent no greeting within " +
                               WordTimeLimit(smtp.TimeLimitText, smtp.ReadTimeout) +
                               "; it may be waiting for a TLS handshake" +
                               Advised(smtp, ": ", SecurityAdviceCase::SilentServer));
  }
}

void SecureConversation(TIdSMTP& smtp) {
  const SmtpTls mode = smtp.Security.tls;
  if (mode == SmtpTls::StartTls || mode == SmtpTls::Auto) UpgradeIfOffered(smtp);
  // Replaces an AuthenticationType set earlier, with atNone when the server offers neither PLAIN
  // nor LOGIN. LoginConfigured still holds then, so with logInAfterGreeting set LogIn reports the
  // lack instead of the login being skipped in silence.
  if (smtp.Security.bestAuthMechanism) smtp.AuthenticationType = BestOffered(smtp);
  if (smtp.Security.logInAfterGreeting && LoginConfigured(smtp)) LogIn(smtp);
}
