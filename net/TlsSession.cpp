/*
 * Runs TLS over an existing socket by retrying OpenSSL calls against a deadline. When a call wants
 * to read or write, the handshake, writes and the readable wait poll the socket and repeat it,
 * while a read reports "would block" at once. Failures after the handshake are classified into a
 * record and then reported as end of stream, socket error or exception. The readable wait parks
 * such a record in shared state, where the next read finds it. The handshake has to succeed first,
 * and closing sends close_notify only while the session still counts as open.
 */
#include "net/TlsSession.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>

#include <cerrno>

#include "net/IdTCPSocketErrors.h"
#include "net/OpenSslErrors.h"
#include "net/TlsContext.h"
#include "net/TimeLimitWording.h"
#include "net/TlsExceptions.h"

namespace {

// The reason codes that mean the server answered with something that is not TLS at all.
bool MeansPlainText(unsigned long code) {
  // Reason codes are numbered per library, so the same number from another library would mean
  // something else.
  if (ERR_GET_LIB(code) != ERR_LIB_SSL) return false;
  const int reason = ERR_GET_REASON(code);
  return reason == SSL_R_WRONG_VERSION_NUMBER || reason == SSL_R_PACKET_LENGTH_TOO_LONG ||
         reason == SSL_R_UNKNOWN_PROTOCOL || reason == SSL_R_RECORD_LENGTH_MISMATCH;
}

// The last code on the error queue, which is then empty.
unsigned long TakeLastError() {
  unsigned long last = 0;
  while (const unsigned long code = ERR_get_error()) last = code;
  return last;
}

// Code 0 stands for an empty queue; it and a code without text both give the fallback.
std::string ReasonOf(unsigned long code, const char* fallback) {
  const char* reason = code != 0 ? ERR_reason_error_string(code) : nullptr;
  return reason != nullptr ? reason : fallback;
}

// A number without a description still shows: 113 would read "socket error 113".
std::string SocketErrorText(int error) {
  const std::string_view description = SocketErrorDescription(error);
  return description.empty() ? "socket error " + std::to_string(error) : std::string(description);
}

}  // namespace

void TlsSession::FreeSsl::operator()(SSL* ssl) const { SSL_free(ssl); }

TlsSession::TlsSession(int handle, const TlsClientOptions& options)
    : handle_(handle), options_(options), bioMethod_(NewSocketBioMethod()) {
  const TlsContext context(options_);  // the session keeps its own reference
  ssl_.reset(SSL_new(context.Handle()));
  BIO* bio = bioMethod_ ? NewSocketBio(bioMethod_.get(), handle_) : nullptr;
  if (!ssl_ || bio == nullptr) {
    // Until SSL_set_bio hands it over, the BIO belongs to this constructor; freeing null does
    // nothing.
    BIO_free(bio);
    throw EIdTlsError(TlsFailure::Setup, "cannot set up TLS: " + TakeOpenSslReason("out of memory"));
  }
  SSL_set_bio(ssl_.get(), bio, bio);
  if (DottedIPv4(options_.host)) {
    // No SNI for an address (RFC 6066); the certificate must hold it as an IP entry.
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_.get()), options_.host.c_str());
  } else {
    SSL_set_tlsext_host_name(ssl_.get(), options_.host.c_str());
    // A wildcard must fill a whole label: "*.example.com" can match, "w*.example.com" cannot.
    SSL_set_hostflags(ssl_.get(), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    SSL_set1_host(ssl_.get(), options_.host.c_str());
  }
}

// Members go in reverse order, so the SSL and its BIO are freed before bioMethod_. No close_notify
// is sent here; that takes a call to Close.
TlsSession::~TlsSession() = default;

std::string TlsSession::Peer() const { return options_.host + ":" + std::to_string(options_.port); }

TlsHandshakeResult TlsSession::Handshake() {
  const Deadline deadline = Deadline::ForLimit(options_.timeoutMs);  // one for the whole exchange
  for (;;) {
    // SSL_get_error also looks at this thread's queue, so an entry left by earlier work could turn
    // a mere wait into a failure.
    ERR_clear_error();
    const int result = SSL_connect(ssl_.get());
    if (result == 1) break;
    const int error = SSL_get_error(ssl_.get(), result);
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) RaiseHandshakeFailure(error);
    if (!WaitFor(error, deadline))
      throw EIdTlsError(TlsFailure::TimedOut, "TLS handshake with " + Peer() + " timed out after " +
                                                  (options_.timeLimitText.empty() ? WordTimeLimit({}, options_.timeoutMs)
                                                                                  : options_.timeLimitText));
  }
  // From here on Close has a close_notify to send.
  open_ = true;
  return Established();
}

void TlsSession::RaiseHandshakeFailure(int sslError) {
  // Read before anything else, since the calls below may change errno.
  const int socketError = errno;
  const unsigned long code = TakeLastError();
  const std::string head = "TLS handshake with " + Peer() + " failed: ";
  const long verifyResult = SSL_get_verify_result(ssl_.get());
  // Tested ahead of the general cases because the verification result says more than the queue's
  // reason, such as which check failed.
  if (sslError == SSL_ERROR_SSL && verifyResult != X509_V_OK)
    throw EIdTlsError(TlsFailure::Certificate, head + "certificate for " + options_.host + " is not trusted: " +
                                                   X509_verify_cert_error_string(verifyResult),
                      verifyResult);
  if (sslError == SSL_ERROR_SSL && MeansPlainText(code))
    throw EIdTlsError(TlsFailure::NotTls, head + ReasonOf(code, "not TLS"));
  if (sslError == SSL_ERROR_SSL) throw EIdTlsError(TlsFailure::Protocol, head + ReasonOf(code, "protocol error"));
  if (sslError == SSL_ERROR_SYSCALL && socketError != 0)
    throw EIdTlsError(TlsFailure::Closed, head + SocketErrorText(WinsockErrorFromErrno(socketError)));
  // Reached when the stream ended without an errno to report.
  throw EIdTlsError(TlsFailure::Closed, head + "the server closed the connection");
}

TlsHandshakeResult TlsSession::Established() const {
  TlsHandshakeResult result;
  const long verifyResult = SSL_get_verify_result(ssl_.get());
  // OpenSSL also reports X509_V_OK when the peer sent no certificate, so the result alone proves
  // nothing.
  const bool certificate = SSL_get0_peer_certificate(ssl_.get()) != nullptr;
  result.verified = certificate && verifyResult == X509_V_OK;
  if (!certificate) result.verifyProblem = "the server sent no certificate";
  else if (verifyResult != X509_V_OK) result.verifyProblem = X509_verify_cert_error_string(verifyResult);
  result.protocol = SSL_get_version(ssl_.get());
  result.cipher = SSL_get_cipher_name(ssl_.get());
  return result;
}

bool TlsSession::WaitFor(int sslError, const Deadline& deadline) {
  const short events = sslError == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN;
  // A failed poll counts as ready: the operation that follows reports the failure.
  return PollUntil(handle_, events, deadline) != 0;
}

// Must directly follow the failed call: it reads errno and empties the error queue, which later
// calls would overwrite. A system failure with errno 0 counts as a reset (10054).
TlsSession::Failure TlsSession::Classify(int sslError) const {
  Failure failure;
  failure.sslError = sslError;
  if (sslError == SSL_ERROR_SYSCALL) failure.socketError = errno != 0 ? WinsockErrorFromErrno(errno) : Id_WSAECONNRESET;
  if (sslError == SSL_ERROR_SSL) failure.reason = ReasonOf(TakeLastError(), "protocol error");
  return failure;
}

// A closed stream reads as its end; a socket failure as its error number; a broken record stream
// cannot go on and fails.
TIdTransferResult TlsSession::Report(const Failure& failure) {
  if (failure.sslError == SSL_ERROR_ZERO_RETURN) return {0, 0};
  if (failure.sslError == SSL_ERROR_SYSCALL) return {0, failure.socketError};
  open_ = false;  // no close_notify after a fatal error
  throw EIdTlsError(TlsFailure::Protocol, "TLS with " + Peer() + " failed: " + failure.reason);
}

TIdTransferResult TlsSession::Write(std::string_view bytes, const Deadline& deadline) {
  if (bytes.empty()) return {0, 0};
  for (;;) {
    ERR_clear_error();
    std::size_t written = 0;
    // Partial writes are not enabled, so success means all of `bytes` went out. After a timeout
    // OpenSSL may hold a partly sent record and expects the same bytes again, though they may have
    // moved in memory.
    if (SSL_write_ex(ssl_.get(), bytes.data(), bytes.size(), &written) == 1) return {written, 0};
    const int error = SSL_get_error(ssl_.get(), 0);
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) return Report(Classify(error));
    if (!WaitFor(error, deadline)) return {0, Id_WSAEWOULDBLOCK};
  }
}

bool TlsSession::WaitReadable(const Deadline& deadline) {
  // SSL_pending counts decrypted bytes only. SSL_has_pending below also sees raw bytes read ahead,
  // for which polling the socket would wait in vain.
  if (pending_.sslError != 0 || SSL_pending(ssl_.get()) > 0) return true;
  // Nothing buffered: the socket has to have something first (saves a receive that would block).
  if (SSL_has_pending(ssl_.get()) == 0 && !WaitFor(SSL_ERROR_WANT_READ, deadline)) return false;
  for (;;) {
    ERR_clear_error();
    char first = 0;
    std::size_t got = 0;
    // Peeking makes OpenSSL process whole records yet leaves the data for Read. A record without
    // data ends in "want read", and the loop waits again within the same deadline.
    if (SSL_peek_ex(ssl_.get(), &first, 1, &got) == 1) return true;
    const int error = SSL_get_error(ssl_.get(), 0);
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
      // Kept because errno and the queue will not last until Read; true makes the caller go and
      // fetch it.
      pending_ = Classify(error);
      return true;
    }
    if (!WaitFor(error, deadline)) return false;
  }
}

TIdTransferResult TlsSession::Read(char* buffer, std::size_t count) {
  // A recorded failure is never cleared, so each later Read gives the same outcome: after the end
  // of the stream, a count of 0 again.
  if (pending_.sslError != 0) return Report(pending_);
  ERR_clear_error();
  std::size_t got = 0;
  if (SSL_read_ex(ssl_.get(), buffer, count, &got) == 1) return {got, 0};
  const int error = SSL_get_error(ssl_.get(), 0);
  // Part of a record may have arrived without any data to hand out, so this is no failure and is
  // not recorded.
  if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return {0, Id_WSAEWOULDBLOCK};
  pending_ = Classify(error);
  return Report(pending_);
}

void TlsSession::Close() {
  // Does nothing before a completed handshake, after a broken record stream or on a second call.
  if (!open_) return;
  open_ = false;
  ERR_clear_error();
  SSL_shutdown(ssl_.get());  // sends close_notify if the socket takes it now; the reply is not awaited
  // The queue belongs to the thread, so leftovers could mislead its next OpenSSL operation.
  ERR_clear_error();
}
