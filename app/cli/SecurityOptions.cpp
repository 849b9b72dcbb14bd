/*
 * Turns the command's option map into a SecurityOptions and then puts those settings on an SMTP
 * client for one run. Parsing comes first and looks only at the texts, so a wrong combination of
 * options fails before a file is opened or a password asked for. Applying them does the outside
 * work: it checks the CA file, warns on the error stream and fetches the secret. The setup object
 * holds a reference to the client and wipes its password at the end, so it must live as long as
 * logins are needed and the client must outlive it.
 */
#include "app/cli/SecurityOptions.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>

#include "app/input/PasswordSource.h"
#include "app/input/Secret.h"
#include "app/cli/CommandSecurityAdvice.h"
#include "app/cli/UsageError.h"

namespace {

// Also keeps LimitMs within an int: 86400 seconds are 86,400,000 ms, far below 2,147,483,647.
constexpr double kLongestLimitSeconds = 24 * 60 * 60;

std::optional<SmtpTls> TlsModeNamed(std::string_view name) {
  if (name == "none") return SmtpTls::None;
  if (name == "starttls") return SmtpTls::StartTls;
  if (name == "implicit") return SmtpTls::Implicit;
  if (name == "auto") return SmtpTls::Auto;
  return std::nullopt;
}

std::optional<TAuthenticationType> MechanismNamed(std::string_view name) {
  if (name == "plain") return atPlain;
  if (name == "login") return atLogin;
  if (name == "xoauth2") return atXOAuth2;
  return std::nullopt;
}

// Seconds as typed ("30", "0.5") in milliseconds.
int LimitMs(const std::string& option, const std::string& text) {
  double seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // The whole text must be the number, so "30s" fails. The test is !(seconds > 0) rather than
  // seconds <= 0 because from_chars also reads "nan", which compares false both ways; "inf" fails
  // the upper bound.
  if (error != std::errc() || end != text.data() + text.size() || !(seconds > 0) || seconds > kLongestLimitSeconds)
    throw UsageError(option + " takes seconds above 0 and up to 86400, not '" + text + "'");
  // "0.5" gives 500. "0.0001" rounds to 0 and is lifted to 1, so a positive limit never turns into
  // zero.
  return std::max(1, static_cast<int>(std::lround(seconds * 1000)));
}

// Null when the option was not given; an option given with an empty value yields a pointer to an
// empty string. The pointer leads into the map and is good only while that entry stays.
const std::string* Find(const std::map<std::string, std::string>& options, const std::string& name) {
  const auto found = options.find(name);
  return found == options.end() ? nullptr : &found->second;
}

}  // namespace

SecurityOptions::SecurityOptions() {
  security.tls = SmtpTls::Auto;
  security.logInAfterGreeting = true;
}

SecurityOptions ParseSecurityOptions(const std::map<std::string, std::string>& options) {
  SecurityOptions parsed;
  if (const auto* mode = Find(options, "--tls")) {
    const auto tls = TlsModeNamed(*mode);
    if (!tls) throw UsageError("--tls takes none, starttls, implicit or auto, not '" + *mode + "'");
    parsed.security.tls = *tls;
  }
  if (options.contains("--tls-no-verify")) parsed.security.verifyCertificate = false;
  if (const auto* file = Find(options, "--ca-file")) parsed.security.caFile = *file;
  if (const auto* seconds = Find(options, "--connect-timeout")) parsed.connectTimeoutMs = LimitMs("--connect-timeout", *seconds);
  if (const auto* seconds = Find(options, "--timeout")) parsed.readTimeoutMs = LimitMs("--timeout", *seconds);

  if (const auto* user = Find(options, "--user")) parsed.user = *user;
  if (const auto* name = Find(options, "--auth")) {
    parsed.mechanism = MechanismNamed(*name);
    if (!parsed.mechanism) throw UsageError("--auth takes plain, login or xoauth2, not '" + *name + "'");
  }
  if (const auto* file = Find(options, "--password-file")) parsed.passwordFile = *file;
  if (const auto* file = Find(options, "--oauth2-token-file")) {
    parsed.tokenFile = *file;
    // A token file alone implies xoauth2. This needs --auth to have been read already: with an
    // explicit plain or login the mechanism is set, stays as it is and fails the next test.
    if (!parsed.mechanism) parsed.mechanism = atXOAuth2;
    if (parsed.mechanism != atXOAuth2) throw UsageError("--oauth2-token-file goes with --auth xoauth2");
  }
  if (parsed.mechanism == atXOAuth2 && parsed.tokenFile.empty())
    throw UsageError("--auth xoauth2 needs --oauth2-token-file");
  // An empty --user counts as none. The map is searched, not the parsed fields, because the
  // mechanism may only have been implied and the message must name an option that was typed.
  if (parsed.user.empty()) {
    for (const char* name : {"--auth", "--password-file", "--oauth2-token-file"})
      if (options.contains(name)) throw UsageError(std::string(name) + " needs --user");
  }
  return parsed;
}

SecuritySetup::SecuritySetup(TIdSMTP& smtp, const SecurityOptions& options, std::string_view host, int input,
                             std::ostream& err)
    : smtp_(smtp) {
  // Replaces the client's security settings as a whole, so advice and bestAuthMechanism have to be
  // set after it.
  smtp.Security = options.security;
  smtp.Security.advice = std::make_shared<TCommandSecurityAdvice>();
  if (options.connectTimeoutMs) smtp.ConnectTimeout = *options.connectTimeoutMs;
  if (options.readTimeoutMs) smtp.ReadTimeout = smtp.WriteTimeout = *options.readTimeoutMs;
  const std::string& caFile = options.security.caFile;
  // Checked here so that an unreadable file ends the run before the operator is asked for a
  // password.
  if (!caFile.empty() && ::access(caFile.c_str(), R_OK) != 0)
    throw Exception("cannot read the CA file " + caFile + ": " + std::strerror(errno));
  // Stands before the return below, so a run without a login is warned as well.
  if (!options.security.verifyCertificate)
    err << "warning: TLS certificate verification is off (--tls-no-verify): the server's identity is not checked\n";
  if (options.user.empty()) return;

  smtp.UserId = options.user;
  if (options.mechanism) smtp.AuthenticationType = *options.mechanism;
  else smtp.Security.bestAuthMechanism = true;
  // An unset mechanism compares unequal to atXOAuth2 and so takes the password branch. For
  // xoauth2, parsing has already made sure that tokenFile is not empty.
  const Secret secret = options.mechanism == atXOAuth2
                            ? ReadSecretFile(options.tokenFile, "token file")
                            : ObtainPassword(options.passwordFile, input, err, options.user, host);
  // The last step on purpose of order: if anything above throws, the destructor does not run, and
  // no password has been put on the client yet.
  smtp.Password.assign(secret.View());
}

SecuritySetup::~SecuritySetup() { WipeString(smtp_.Password); }
