#pragma once
// TLS on an open socket (OpenSSL): the handshake with the server's name, then encrypted reads and
// writes. The socket is non-blocking from here on and every wait is a poll() with a limit, so the
// connection's time limits hold over TLS as they do without it. The session ends with its owner;
// the socket stays open.
#include <openssl/types.h>

#include <memory>
#include <string>
#include <string_view>

#include "net/IdTCPSocket.h"
#include "net/PollWait.h"
#include "net/TlsOptions.h"
#include "net/TlsSocketBio.h"

class TlsSession {
public:
  // Fails with EIdTlsError (Setup) when no context can be made (an unreadable CA file).
  TlsSession(int handle, const TlsClientOptions& options);
  ~TlsSession();
  TlsSession(const TlsSession&) = delete;
  TlsSession& operator=(const TlsSession&) = delete;

  // Runs the handshake within the options' time limit; fails with EIdTlsError.
  TlsHandshakeResult Handshake();

  // Encrypts and sends every byte of `bytes`, waiting for the socket at most until `deadline`: the
  // count, or the Windows Sockets error of the socket (10035 when the time ran out). A broken TLS
  // record stream fails with EIdTlsError.
  TIdTransferResult Write(std::string_view bytes, const Deadline& deadline);
  // Waits until decrypted data (or the end, or a failure) can be read, at most until `deadline`;
  // false when it passed first. Records that carry no data (session tickets) are taken on the way.
  bool WaitReadable(const Deadline& deadline);
  // Decrypted bytes: a count, 0 at the end of the stream, or the socket's error number.
  TIdTransferResult Read(char* buffer, std::size_t count);
  // Sends close_notify if the socket takes it at once; never waits for the server's.
  void Close();

private:
  // Waits for what the last operation's `sslError` asks for, until `deadline`; false when it
  // passed first.
  bool WaitFor(int sslError, const Deadline& deadline);
  [[noreturn]] void RaiseHandshakeFailure(int sslError);
  TlsHandshakeResult Established() const;
  std::string Peer() const;

  int handle_;
  TlsClientOptions options_;
  TlsBioMethod bioMethod_;  // outlives the SSL, which owns the BIO made from it
  struct FreeSsl {
    void operator()(SSL* ssl) const;
  };
  std::unique_ptr<SSL, FreeSsl> ssl_;
  // A failure WaitReadable met, reported by the Read that follows.
  struct Failure {
    int sslError = 0;  // 0: none
    int socketError = 0;
    std::string reason;
  };
  Failure Classify(int sslError) const;
  TIdTransferResult Report(const Failure& failure);

  Failure pending_;
  bool open_ = false;  // the handshake completed and no close_notify went out
};
