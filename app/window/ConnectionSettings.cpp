#include "app/window/ConnectionSettings.h"

#include <memory>

#include "app/input/Secret.h"
#include "app/window/FailureWording.h"
#include "smtp/IdSMTP.h"

void TConnectionSettings::ApplyTo(TIdSMTP& smtp, std::string_view password) const {
  const TIdSMTP defaults;
  smtp.Security = SmtpSecuritySettings{};
  smtp.Security.tls = tls;
  smtp.Security.caFile = caFile;
  smtp.Security.advice = std::make_shared<TWindowSecurityAdvice>();
  smtp.TimeLimitText = SecondsText;
  smtp.ConnectTimeout = connectTimeoutSeconds > 0 ? connectTimeoutSeconds * 1000 : defaults.ConnectTimeout;
  smtp.ReadTimeout = replyTimeoutSeconds > 0 ? replyTimeoutSeconds * 1000 : defaults.ReadTimeout;
  smtp.WriteTimeout = replyTimeoutSeconds > 0 ? replyTimeoutSeconds * 1000 : defaults.WriteTimeout;
  WipeString(smtp.Password);
  smtp.UserId = user;
  smtp.AuthenticationType = atNone;
  if (user.empty()) return;
  // As the headless command logs in: right after the greeting, with the best mechanism offered.
  smtp.Security.logInAfterGreeting = true;
  smtp.Security.bestAuthMechanism = true;
  smtp.Password.assign(password);
}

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
