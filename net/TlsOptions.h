#pragma once
// How a connection starts TLS: the name the server must prove and how strictly.
#include <string>

enum class TlsVerify {
  Require,  // the handshake fails unless the certificate chains to a trusted root and names the host
  Report,   // any certificate is taken; whether it verified is reported (opportunistic encryption)
  Off,      // any certificate is taken, unchecked
};

// When TLS starts: on a fresh connection, or as an upgrade of a conversation begun in the clear
// (STARTTLS), where bytes the server sent ahead of the handshake are refused as plaintext injection.
enum class TlsStart { Implicit, Upgrade };

struct TlsClientOptions {
  // The host as the person typed it: sent as SNI (a name only) and matched against the certificate
  // (a dotted address against its IP entries).
  std::string host;
  int port = 0;            // for messages only
  TlsVerify verify = TlsVerify::Require;
  std::string caFile;      // trusted roots in PEM; empty: the system's store
  int timeoutMs = 0;       // the whole handshake; 0 or less: without limit
  std::string timeLimitText;  // the limit as messages show it (TimeLimitWording.h)
  TlsStart start = TlsStart::Implicit;
};

// What a completed handshake established.
struct TlsHandshakeResult {
  bool verified = false;         // the certificate chains to a trusted root and names the host
  std::string verifyProblem;     // why not, in OpenSSL's words; empty when verified
  std::string protocol;          // "TLSv1.3"
  std::string cipher;
};
