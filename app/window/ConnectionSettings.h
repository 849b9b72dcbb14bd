#pragma once
// How the window's runs reach the server: TLS, the login and the time limits. The password is not
// here: the window holds it as a Secret and hands it over only for a run.
#include <optional>
#include <string>
#include <string_view>

#include "smtp/IdSMTP.h"
#include "smtp/SmtpSecuritySettings.h"

struct TConnectionSettings {
  SmtpTls tls = SmtpTls::Auto;     // as the command: STARTTLS when the server offers it
  std::string user;               // empty: no login
  std::optional<TAuthenticationType> mechanism;  // none: the best the server offers
  bool rememberPassword = false;  // kept in the desktop's keyring, never in the settings file
  std::string caFile;             // empty: the system's store
  int connectTimeoutSeconds = 0;  // 0: the client's own limit (DefaultConnectTimeoutSeconds)
  int replyTimeoutSeconds = 0;

  // Sets them on `smtp` for a run; with the defaults `smtp` speaks plain SMTP as it always has to a
  // server that offers no STARTTLS.
  void ApplyTo(TIdSMTP& smtp, std::string_view password) const;
  bool operator==(const TConnectionSettings&) const = default;
};

// What the form shows of the settings: the TLS asked for and the login, e.g. "STARTTLS when offered ·
// login as alice (PLAIN)"; empty when neither is in effect.
std::string ConnectionSummary(const TConnectionSettings& settings);

// The client's own limits, in seconds.
int DefaultConnectTimeoutSeconds();
int DefaultReplyTimeoutSeconds();

// The port that goes with a security choice: 25, 587 or 465; empty for Auto, which fits any.
std::string_view UsualPort(SmtpTls tls);

// The keyring entry of a login: "user@host".
std::string KeyringKey(std::string_view user, std::string_view host);
