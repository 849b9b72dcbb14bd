/*
 * Turns failure cases and raw values into text the window can show, without keeping any state.
 * Advice picks a remedy by case and, where plain and TLS servers are mixed up, lets the port
 * decide whether the usual protocol is named too. The two free functions word a time limit and a
 * failed connection.
 */
#include "app/window/FailureWording.h"

#include <cstdio>

namespace {

constexpr int kImplicitTlsPort = 465;
constexpr int kSubmissionPort = 587;
constexpr const char* kSecurity = "Settings > Connection: Security";

}  // namespace

std::string TWindowSecurityAdvice::Advice(SecurityAdviceCase what, int port) const {
  switch (what) {
    case SecurityAdviceCase::CertificateForAnotherHost:
      return "type the host name the certificate holds as the smtp host";
    case SecurityAdviceCase::CertificateOutOfDate:
      return "its keeper has to renew it";
    case SecurityAdviceCase::CertificateNotTrusted:
      return "choose the certificate of the authority that signed it in Settings > Connection: CA file";
    case SecurityAdviceCase::PlainServerUnderImplicitTls:
      return std::string(port == kSubmissionPort ? "port 587 usually needs STARTTLS: choose it in "
                                                 : "choose STARTTLS in ") + kSecurity;
    case SecurityAdviceCase::SilentServer:
      return std::string(port == kImplicitTlsPort ? "port 465 usually needs SSL/TLS: choose it in "
                                                  : "choose SSL/TLS in ") + kSecurity;
    case SecurityAdviceCase::LoginInClear:
      return std::string("choose STARTTLS or SSL/TLS in ") + kSecurity;
  }
  return {};
}

std::string SecondsText(int ms) {
  // Whole seconds stay in integers, so 3000 gives "3 s"; 1500 goes through %g, which drops
  // trailing zeros and gives "1.5 s".
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
  char text[32];
  std::snprintf(text, sizeof text, "%g s", ms / 1000.0);
  return text;
}

std::string ConnectFailureText(const std::string& relay, const std::string& message) {
  // Keeps the relay from being named twice when the message already holds it.
  if (message.find(relay) != std::string::npos) return message;
  return "Cannot connect to " + relay + ": " + message;
}
