#pragma once
// The command's options for TLS, the login and the time limits, and what they set on the SMTP
// client for a run.
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "smtp/IdSMTP.h"

inline constexpr std::string_view ImplicitTlsPort = "465";

struct SecurityOptions {
  SecurityOptions();

  SmtpSecuritySettings security;                 // the command's: Auto, the login right after EHLO
  std::string user;                              // empty: no login
  std::optional<TAuthenticationType> mechanism;  // none: the best one the server offers
  std::string passwordFile;
  std::string tokenFile;
  std::optional<int> connectTimeoutMs;
  std::optional<int> readTimeoutMs;
};

// Reads them from the command's options (name to value; a flag's value is empty). A value out of
// its range, or an option that needs another, fails with UsageError.
SecurityOptions ParseSecurityOptions(const std::map<std::string, std::string>& options);

// Applies the options to `smtp` for one run: settings and limits, and for a login the user and the
// secret (from the token file for XOAUTH2, else ObtainPassword with a prompt on `input`, naming
// `host`). Says on `err` at once that verification is off when it is. A secret that cannot be had,
// or a CA file that cannot be read, fails with Exception. Wipes the client's password when it goes.
class SecuritySetup {
public:
  SecuritySetup(TIdSMTP& smtp, const SecurityOptions& options, std::string_view host, int input, std::ostream& err);
  ~SecuritySetup();
  SecuritySetup(const SecuritySetup&) = delete;
  SecuritySetup& operator=(const SecuritySetup&) = delete;

private:
  TIdSMTP& smtp_;
};
