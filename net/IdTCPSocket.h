#pragma once
// The TCP transport beneath the connection: one IPv4 stream socket over POSIX (blocking, with
// poll() for the bounded waits), name lookup through getaddrinfo(), and failures reported as
// Windows Sockets error numbers (IdTCPSocketErrors.h). The socket closes with its owner.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "net/Deadline.h"
#include "net/TlsOptions.h"

class TlsSession;

// The IPv4 address that `text` spells as four dot-separated decimal numbers of 0 to 255 each
// (leading zeros allowed), in host byte order; none for any other text.
std::optional<std::uint32_t> DottedIPv4(std::string_view text);

// Looks `host` up by name: its first IPv4 address in dotted form, or the Windows Sockets number
// of the failure.
struct TIdLookupResult {
  std::string address;
  int error = 0;
};
TIdLookupResult LookupIPv4(const std::string& host);

// This machine's host name.
std::string LocalHostName();

// What a send or receive did: bytes moved, or a Windows Sockets error number (0: none).
struct TIdTransferResult {
  std::size_t count = 0;
  int error = 0;
};

class TIdTCPSocket {
public:
  // Connect's result when its own time limit ran out (no Windows Sockets number).
  static constexpr int kLimitExpired = -1;

  TIdTCPSocket();
  ~TIdTCPSocket();
  TIdTCPSocket(const TIdTCPSocket&) = delete;
  TIdTCPSocket& operator=(const TIdTCPSocket&) = delete;

  bool HandleAllocated() const { return handle_ >= 0; }
  int Handle() const { return handle_; }
  const std::string& PeerIP() const { return peerIP_; }
  int PeerPort() const { return peerPort_; }
  void SetPeer(std::string ip, int port);
  void Reset();  // clears the peer

  // A new IPv4 stream socket; false when none could be allocated.
  bool Allocate();
  // Binds to `ip` (empty: any local address) and `port`; returns 0 or the error number.
  int Bind(const std::string& ip, int port);
  // On: every write goes to the kernel at once. Off (the default): writes are gathered until Push.
  void SetNoDelay(bool on);
  // Bounds every write that waits for the peer: a Send, or a Push with all it hands over, that has
  // not handed everything to the kernel within `timeoutMs` from its start fails with the "would
  // block" error (10035), however much the peer took meanwhile. 0 or less: no bound.
  void SetSendTimeout(int timeoutMs);
  // Connects to the peer, waiting at most `timeoutMs` (0 or less: as long as the system's connect
  // takes); returns 0, the error number, or kLimitExpired.
  int Connect(int timeoutMs);

  // Takes `first` and then `second` for sending, in one call; returns how many of their bytes it
  // took, or the error of a send to the kernel that this made. Never raises SIGPIPE. What it takes
  // may be gathered and held until Push (see IdTCPSocket.cpp).
  TIdTransferResult Send(std::string_view first, std::string_view second = {});
  // Puts every byte taken so far on the wire; returns 0 or the error number of the send. Call it
  // before waiting for the peer.
  int Push();
  // Waits until a receive would not block, at most until `deadline`; false when it passed first.
  bool WaitReadable(const Deadline& deadline);
  TIdTransferResult Receive(char* buffer, std::size_t count);

  // Runs the TLS handshake on the connected socket; from then on every send and receive is
  // encrypted, with the same time limits. A failed handshake leaves the socket without TLS (the
  // caller drops it) and fails with EIdTlsError; so does a broken record stream later, which also
  // closes the socket.
  TlsHandshakeResult StartTls(const TlsClientOptions& options);
  bool TlsActive() const { return tls_ != nullptr; }
  // Whether bytes have arrived that no receive has taken yet.
  bool HasUnreadBytes() const;
  // Overwrites every byte the gather buffer has held: a secret went through it.
  void WipeGathered();

  // Pushes what it can without waiting, then shuts the sending side down.
  void ShutdownSend();
  // Pushes what it can without waiting, then closes the socket.
  void Close();

private:
  // When a write that starts now must be done by.
  Deadline WriteDeadline() const { return Deadline::ForLimit(sendTimeoutMs_); }
  // Hands `first` and `second` to the kernel in one sendmsg(), waiting for room until `deadline`.
  TIdTransferResult SendNow(std::string_view first, std::string_view second, const Deadline& deadline);
  // Sends until every byte is taken, a send fails, or `deadline` passes.
  TIdTransferResult SendAll(std::string_view first, std::string_view second, const Deadline& deadline);
  int SendGathered(const Deadline& deadline);
  void PushBeforeClose();
  void Cork();
  // Runs a TLS operation; a broken record stream closes the socket before its failure leaves.
  template <class Operation>
  auto Guarded(Operation operation);

  int handle_ = -1;
  bool gatherWrites_ = true;  // off once no-delay is on
  bool corked_ = false;
  std::string gathered_;      // taken, not yet handed to the kernel; its capacity is kept
  std::string peerIP_;
  int peerPort_ = 0;
  int sendTimeoutMs_ = 0;
  std::unique_ptr<TlsSession> tls_;  // set once TLS has started
};
