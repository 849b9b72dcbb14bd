#pragma once
// How the window words failures: advice that names its own settings instead of the command's
// options, time limits in the seconds the operator typed, a connection's failure naming the server,
// and the login a server asks for.
#include <cstdint>
#include <string>

#include "smtp/SecurityAdvice.h"

class TWindowSecurityAdvice : public TSecurityAdvice {
public:
  std::string Advice(SecurityAdviceCase what, int port) const override;
};

// "3 s", "1.5 s": the connection settings take their limits in seconds.
std::string SecondsText(int ms);

// The failure to open a connection to `relay` ("host:port"), naming it when `message` does not
// (a socket error says only what happened).
std::string ConnectFailureText(const std::string& relay, const std::string& message);

// The server refused a mail for want of a login (530, RFC 4954).
inline constexpr std::int16_t kAuthenticationRequired = 530;
inline constexpr const char* SLoginAdvice =
    "The server asks for a login: set a user and a password in Settings > Connection.";
