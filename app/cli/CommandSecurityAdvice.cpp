/*
 * Picks the command-line options to suggest for a connection that could not be secured. The port
 * matters in two cases, where a well-known port used with the other kind of TLS explains the
 * failure.
 */
#include "app/cli/CommandSecurityAdvice.h"

namespace {

constexpr int kImplicitTlsPort = 465;
constexpr int kSubmissionPort = 587;

}  // namespace

std::string TCommandSecurityAdvice::Advice(SecurityAdviceCase what, int port) const {
  switch (what) {
    case SecurityAdviceCase::CertificateForAnotherHost:
      return "use the host name the certificate holds, or --tls-no-verify";
    case SecurityAdviceCase::CertificateOutOfDate:
      return "--tls-no-verify sends anyway";
    case SecurityAdviceCase::CertificateNotTrusted:
      return "use --ca-file or --tls-no-verify";
    case SecurityAdviceCase::PlainServerUnderImplicitTls:
      return port == kSubmissionPort ? "port 587 usually needs --tls starttls" : "use --tls starttls";
    case SecurityAdviceCase::SilentServer:
      // A server that expects TLS from the first byte waits for the client's handshake and sends
      // no greeting, so silence suggests implicit TLS.
      return port == kImplicitTlsPort ? "port 465 usually needs --tls implicit" : "try --tls implicit";
    case SecurityAdviceCase::LoginInClear:
      return "use --tls starttls or implicit";
  }
  return {};
}
