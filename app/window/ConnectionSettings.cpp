/*
 * Turns the window's connection settings into the state of an SMTP client, and into the short
 * texts and defaults the window shows. ApplyTo resets security, login and time limits before it
 * sets them, so a client used for an earlier run keeps none of those from it. The other functions
 * only derive values.
 */
#include "app/window/ConnectionSettings.h"

#include <memory>

#include "app/input/Secret.h"
#include "app/window/FailureWording.h"
#include "smtp/IdSMTP.h"

void TConnectionSettings::ApplyTo(TIdSMTP& smtp, std::string_view password) const {
  // A fresh client supplies the limits for settings left at 0. Seconds become milliseconds: 30
  // gives 30000.
  const TIdSMTP defaults;
  smtp.Security = SmtpSecuritySettings{};
  smtp.Security.tls = tls;
  smtp.Security.caFile = caFile;
  smtp.Security.advice = std::make_shared<TWindowSecurityAdvice>();
  smtp.TimeLimitText = SecondsText;
  smtp.ConnectTimeout = connectTimeoutSeconds > 0 ? connectTimeoutSeconds * 1000 : defaults.ConnectTimeout;
  smtp.ReadTimeout = replyTimeoutSeconds > 0 ? replyTimeoutSeconds * 1000 : defaults.ReadTimeout;
  smtp.WriteTimeout = replyTimeoutSeconds > 0 ? replyTimeoutSeconds * 1000 : defaults.WriteTimeout;
  // Comes before the return for an empty user, so a run without a login doesn't carry an earlier
  // run's password.
  WipeString(smtp.Password);
  smtp.UserId = user;
  smtp.AuthenticationType = atNone;
  if (user.empty()) return;
  // As the headless command logs in: right after the greeting, with the mechanism chosen or else
  // the best one offered.
  smtp.Security.logInAfterGreeting = true;
  // A chosen mechanism leaves bestAuthMechanism as the fresh security settings have it; only
  // without one is the choice left to the client.
  if (mechanism) smtp.AuthenticationType = *mechanism;
  else smtp.Security.bestAuthMechanism = true;
  smtp.Password.assign(password);
}

namespace {

std::string_view TlsSummary(SmtpTls tls) {
  switch (tls) {
    case SmtpTls::Auto: return "STARTTLS when offered";
    case SmtpTls::StartTls: return "STARTTLS";
    case SmtpTls::Implicit: return "SSL/TLS";
    case SmtpTls::None: break;
  }
  return {};
}

std::string_view MechanismName(TAuthenticationType mechanism) {
  switch (mechanism) {
    case atPlain: return "PLAIN";
    case atLogin: return "LOGIN";
    case atXOAuth2: return "XOAUTH2";
    case atNone: break;
  }
  return {};
}

}  // namespace

std::string ConnectionSummary(const TConnectionSettings& settings) {
  std::string summary(TlsSummary(settings.tls));
  if (settings.user.empty()) return summary;
  // The separator goes in only after a TLS text: with SmtpTls::None and user alice the summary is
  // just "login as alice".
  if (!summary.empty()) summary += " \u00b7 ";
  summary += "login as " + settings.user;
  if (settings.mechanism) summary += " (" + std::string(MechanismName(*settings.mechanism)) + ")";
  return summary;
}

// The client counts in milliseconds; whole-number division drops any part of a second.
int DefaultConnectTimeoutSeconds() { return TIdSMTP().ConnectTimeout / 1000; }

int DefaultReplyTimeoutSeconds() { return TIdSMTP().ReadTimeout / 1000; }

std::string_view UsualPort(SmtpTls tls) {
  switch (tls) {
    case SmtpTls::None: return "25";
    case SmtpTls::StartTls: return "587";
    case SmtpTls::Implicit: return "465";
    case SmtpTls::Auto: break;
  }
  return {};
}

std::string KeyringKey(std::string_view user, std::string_view host) {
  return std::string(user) + "@" + std::string(host);
}
