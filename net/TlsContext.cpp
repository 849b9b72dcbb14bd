#include "net/TlsContext.h"

#include <openssl/ssl.h>

#include "net/OpenSslErrors.h"
#include "net/TlsExceptions.h"

void TlsContext::Free::operator()(SSL_CTX* context) const { SSL_CTX_free(context); }

TlsContext::TlsContext(const TlsClientOptions& options) : context_(SSL_CTX_new(TLS_client_method())) {
  if (!context_) throw EIdTlsError(TlsFailure::Setup, "cannot set up TLS: " + TakeOpenSslReason("out of memory"));
  SSL_CTX* context = context_.get();
  SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
  // SMTP frames its own data, so a close without close_notify truncates nothing that counts; the
  // servers that skip it are many.
  SSL_CTX_set_options(context, SSL_OP_IGNORE_UNEXPECTED_EOF);
  // A write that had to wait is retried from wherever the gather buffer then stands.
  SSL_CTX_set_mode(context, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  // AES-128-GCM first, as browsers order it: as safe for mail, and a third cheaper than AES-256 for
  // the megabytes of a campaign (the server still chooses).
  SSL_CTX_set_ciphersuites(context, "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256");
  // A reply's records come in with one receive instead of a header and a body each.
  SSL_CTX_set_read_ahead(context, 1);
  SSL_CTX_set_verify(context, options.verify == TlsVerify::Require ? SSL_VERIFY_PEER : SSL_VERIFY_NONE, nullptr);
  if (options.caFile.empty()) {
    SSL_CTX_set_default_verify_paths(context);
  } else if (SSL_CTX_load_verify_file(context, options.caFile.c_str()) != 1) {
    throw EIdTlsError(TlsFailure::Setup, "cannot read the CA file " + options.caFile + ": " +
                                             TakeOpenSslReason("no certificate in it"));
  }
}
