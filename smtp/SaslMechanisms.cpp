#include "smtp/SaslMechanisms.h"

#include <openssl/crypto.h>

#include "coders/IdCoder3To4.h"

namespace {

// Overwrites a string that held a secret, also when the exchange fails.
class WipeOnExit {
public:
  explicit WipeOnExit(std::string& text) : text_(text) {}
  ~WipeOnExit() {
    OPENSSL_cleanse(text_.data(), text_.size());
    text_.clear();
  }
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
  std::string& text_;
};

// `command`, a blank and the base64 form of `secret`, built so that no copy is left behind.
std::string SecretLine(std::string_view command, std::string_view secret) {
  std::string encoded = EncodeBase64String(secret);
  WipeOnExit wipeEncoded(encoded);
  std::string line;
  line.reserve(command.size() + 1 + encoded.size());
  line += command;
  line += ' ';
  line += encoded;
  return line;
}

}  // namespace

std::string_view AuthSchemeName(TAuthenticationType type) {
  switch (type) {
    case atLogin: return "LOGIN";
    case atPlain: return "PLAIN";
    case atXOAuth2: return "XOAUTH2";
    case atNone: break;
  }
  return {};
}

std::int16_t SendSecretCommand(TIdTCPConnection& connection, std::string secretLine, const TIdReplyCodes& accepted) {
  WipeOnExit wipeLine(secretLine);
  struct WipeBuffer {
    TIdTCPConnection& connection;
    ~WipeBuffer() { connection.WipeWriteBuffer(); }
  } wipeBuffer{connection};
  return connection.SendCommand(secretLine, accepted);
}

void AuthPlain(TIdSMTP& smtp) {
  // authorization identity (empty: the same), NUL, user name, NUL, password
  std::string credentials;
  WipeOnExit wipeCredentials(credentials);
  credentials.reserve(smtp.UserId.size() + smtp.Password.size() + 2);
  credentials += '\0';
  credentials += smtp.UserId;
  credentials += '\0';
  credentials += smtp.Password;
  SendSecretCommand(smtp, SecretLine("AUTH PLAIN", credentials), {235});
}

void AuthXOAuth2(TIdSMTP& smtp) {
  std::string request;
  WipeOnExit wipeRequest(request);
  request.reserve(smtp.UserId.size() + smtp.Password.size() + 20);
  request += "user=";
  request += smtp.UserId;
  request += "\x01" "auth=Bearer ";
  request += smtp.Password;
  request += "\x01\x01";
  if (SendSecretCommand(smtp, SecretLine("AUTH XOAUTH2", request), {235, 334}) == 334)
    smtp.SendCommand("", 235);  // the challenge carries the server's error; the final reply names it
}
