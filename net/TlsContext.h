#pragma once
// A client TLS context (OpenSSL's SSL_CTX): TLS 1.2 at the least, the trusted roots of the system
// or of a CA file. Freed with its owner; every session made from it holds a reference of its own,
// so a context may go as soon as its session is made.
#include <openssl/types.h>

#include <memory>

#include "net/TlsOptions.h"

class TlsContext {
public:
  // Fails with EIdTlsError (Setup) when the CA file cannot be read.
  explicit TlsContext(const TlsClientOptions& options);

  SSL_CTX* Handle() const { return context_.get(); }

private:
  struct Free {
    void operator()(SSL_CTX* context) const;
  };
  std::unique_ptr<SSL_CTX, Free> context_;
};
