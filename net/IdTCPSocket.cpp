#include "net/IdTCPSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <algorithm>
#include <cerrno>

#include "net/IdTCPSocketErrors.h"
#include "net/PollWait.h"
#include "net/TlsSession.h"

// Writing. A mail goes out as thousands of short lines, each written on its own, and a system call
// costs a microsecond or more, so a send() per line would cost more than everything else a mail
// takes. The socket therefore gathers writes in a fixed buffer (no allocation per line) and hands it
// to the kernel whenever it fills and at every Push: before each wait for the peer, and whenever the
// writer is about to spend a while on local work, so the server reads while we work. The order of
// bytes never changes. This buffer does the work of Nagle's algorithm, so the kernel's own is off:
// with it on, a Push in the middle of a mail stayed unsent until the peer acknowledged an earlier
// small segment, which it delays by up to 40 ms, and the server got the mail in full segments only,
// late. A block that leaves in several sends is corked until the Push, so only full segments leave
// before it. With no-delay on, every write goes to the kernel at once.

namespace {

int LastError() { return WinsockErrorFromErrno(errno); }

sockaddr_in IPv4Address(std::uint32_t address, int port) {
  sockaddr_in result{};
  result.sin_family = AF_INET;
  result.sin_port = htons(static_cast<std::uint16_t>(port));
  result.sin_addr.s_addr = htonl(address);
  return result;
}

constexpr std::size_t kGatherSize = 65536;

void SetCork(int handle, bool on) {
  const int value = on ? 1 : 0;
  ::setsockopt(handle, IPPROTO_TCP, TCP_CORK, &value, sizeof value);
}

}  // namespace

std::optional<std::uint32_t> DottedIPv4(std::string_view text) {
  std::uint32_t address = 0;
  int parts = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find('.', start);
    const std::string_view part = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (part.empty() || ++parts > 4) return std::nullopt;
    unsigned value = 0;
    for (const char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<unsigned>(c - '0');
      if (value > 255) return std::nullopt;
    }
    address = (address << 8) | value;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts != 4) return std::nullopt;
  return address;
}

TIdLookupResult LookupIPv4(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int status = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (status != 0) return {{}, WinsockErrorFromLookup(status, errno)};
  TIdLookupResult result;
  char dotted[INET_ADDRSTRLEN] = {};
  const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  ::inet_ntop(AF_INET, &address->sin_addr, dotted, sizeof dotted);
  result.address = dotted;
  ::freeaddrinfo(found);
  return result;
}

std::string LocalHostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

TIdTCPSocket::TIdTCPSocket() = default;

TIdTCPSocket::~TIdTCPSocket() { Close(); }

void TIdTCPSocket::SetPeer(std::string ip, int port) {
  peerIP_ = std::move(ip);
  peerPort_ = port;
}

void TIdTCPSocket::Reset() { SetPeer({}, 0); }

bool TIdTCPSocket::Allocate() {
  Close();
  handle_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (handle_ >= 0) {
    const int on = 1;  // the gather buffer takes the place of Nagle's algorithm
    ::setsockopt(handle_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  gatherWrites_ = true;
  corked_ = false;
  gathered_.clear();
  tls_.reset();
  return handle_ >= 0;
}

int TIdTCPSocket::Bind(const std::string& ip, int port) {
  // A BoundIP that is no address is one this machine cannot have.
  const auto address = ip.empty() ? std::optional<std::uint32_t>(INADDR_ANY) : DottedIPv4(ip);
  if (!address) return WinsockErrorFromErrno(EADDRNOTAVAIL);
  const sockaddr_in local = IPv4Address(*address, port);
  if (::bind(handle_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return LastError();
  return 0;
}

void TIdTCPSocket::SetNoDelay(bool on) { gatherWrites_ = !on; }

void TIdTCPSocket::SetSendTimeout(int timeoutMs) { sendTimeoutMs_ = timeoutMs; }

int TIdTCPSocket::Connect(int timeoutMs) {
  const auto address = DottedIPv4(peerIP_);
  if (!address) return WinsockErrorFromErrno(EADDRNOTAVAIL);
  const sockaddr_in peer = IPv4Address(*address, peerPort_);
  // Connect without blocking, so that the wait for it is ours to bound; then back to blocking.
  const int flags = ::fcntl(handle_, F_GETFL);
  ::fcntl(handle_, F_SETFL, flags | O_NONBLOCK);
  int error = ::connect(handle_, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0 ? 0 : errno;
  if (error == EINPROGRESS || error == EINTR) {
    const int ready = PollUntil(handle_, POLLOUT, Deadline::ForLimit(timeoutMs));
    socklen_t length = sizeof error;
    if (ready == 0) error = kLimitExpired;
    else if (ready < 0) error = errno;
    else if (::getsockopt(handle_, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
  }
  ::fcntl(handle_, F_SETFL, flags);
  if (error == kLimitExpired) return kLimitExpired;
  return error == 0 ? 0 : WinsockErrorFromErrno(error);
}

TIdTransferResult TIdTCPSocket::Send(std::string_view first, std::string_view second) {
  const std::size_t count = first.size() + second.size();
  if (!gatherWrites_) return SendAll(first, second, WriteDeadline());
  if (gathered_.capacity() < kGatherSize) gathered_.reserve(kGatherSize);
  if (gathered_.size() + count > kGatherSize) {
    Cork();  // the block leaves in several sends: only full segments until the Push
    const Deadline deadline = WriteDeadline();  // one limit for all that this write hands over
    if (const int error = SendGathered(deadline)) return {0, error};
    if (count > kGatherSize) return SendAll(first, second, deadline);  // large enough to go as it is
  }
  gathered_.append(first);
  gathered_.append(second);
  return {count, 0};
}

void TIdTCPSocket::Cork() {
  if (corked_) return;
  SetCork(handle_, true);
  corked_ = true;
}

int TIdTCPSocket::Push() {
  const int error = SendGathered(WriteDeadline());
  if (corked_ && handle_ >= 0) SetCork(handle_, false);
  corked_ = false;
  return error;
}

bool TIdTCPSocket::WaitReadable(const Deadline& deadline) {
  if (tls_) return tls_->WaitReadable(deadline);
  // A failed poll counts as readable: the receive that follows reports the failure.
  return PollUntil(handle_, POLLIN, deadline) != 0;
}

TlsHandshakeResult TIdTCPSocket::StartTls(const TlsClientOptions& options) {
  // TLS waits with poll() and its own limits, so that a record half received never blocks.
  ::fcntl(handle_, F_SETFL, ::fcntl(handle_, F_GETFL) | O_NONBLOCK);
  tls_ = std::make_unique<TlsSession>(handle_, options);
  try {
    return tls_->Handshake();
  } catch (...) {
    tls_.reset();
    throw;
  }
}

bool TIdTCPSocket::HasUnreadBytes() const {
  char first = 0;
  return handle_ >= 0 && ::recv(handle_, &first, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

void TIdTCPSocket::WipeGathered() {
  gathered_.resize(gathered_.capacity());
  OPENSSL_cleanse(gathered_.data(), gathered_.size());
  gathered_.clear();
}

template <class Operation>
auto TIdTCPSocket::Guarded(Operation operation) {
  try {
    return operation();
  } catch (...) {
    tls_.reset();
    ::close(handle_);
    handle_ = -1;
    corked_ = false;
    throw;
  }
}

TIdTransferResult TIdTCPSocket::SendNow(std::string_view first, std::string_view second, const Deadline& deadline) {
  if (tls_) {
    return Guarded([&] {
      const TIdTransferResult head = tls_->Write(first, deadline);
      if (head.error != 0 || second.empty()) return head;
      const TIdTransferResult tail = tls_->Write(second, deadline);
      return TIdTransferResult{head.count + tail.count, tail.error};
    });
  }
  iovec parts[2] = {{const_cast<char*>(first.data()), first.size()},
                    {const_cast<char*>(second.data()), second.size()}};
  msghdr message{};
  message.msg_iov = parts;
  message.msg_iovlen = second.empty() ? 1 : 2;
  // Never blocking in the kernel: the wait for room is ours, against the deadline.
  for (;;) {
    const ssize_t sent = ::sendmsg(handle_, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent >= 0) return {static_cast<std::size_t>(sent), 0};
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return {0, LastError()};
    const int ready = PollUntil(handle_, POLLOUT, deadline);
    if (ready == 0) return {0, Id_WSAEWOULDBLOCK};
    if (ready < 0) return {0, LastError()};
  }
}

TIdTransferResult TIdTCPSocket::SendAll(std::string_view first, std::string_view second, const Deadline& deadline) {
  TIdTransferResult total;
  while (!first.empty() || !second.empty()) {
    const TIdTransferResult sent = SendNow(first, second, deadline);
    total.count += sent.count;
    total.error = sent.error;
    if (sent.error != 0 || sent.count == 0) break;
    const std::size_t fromFirst = std::min(sent.count, first.size());
    first.remove_prefix(fromFirst);
    second.remove_prefix(sent.count - fromFirst);
  }
  return total;
}

// Hands the gathered bytes to the kernel; on a failure they are dropped with the connection.
int TIdTCPSocket::SendGathered(const Deadline& deadline) {
  const int error = SendAll(gathered_, {}, deadline).error;
  gathered_.clear();
  return error;
}

TIdTransferResult TIdTCPSocket::Receive(char* buffer, std::size_t count) {
  if (tls_) return Guarded([&] { return tls_->Read(buffer, count); });
  for (;;) {
    const ssize_t got = ::recv(handle_, buffer, count, 0);
    if (got >= 0) return {static_cast<std::size_t>(got), 0};
    if (errno != EINTR) return {0, LastError()};
  }
}

// The last bytes before a close leave if they can; a failure there is the close's, not news.
void TIdTCPSocket::PushBeforeClose() {
  try {
    SendGathered(Deadline::After(0));  // no waiting
  } catch (...) {
  }
  if (tls_) tls_->Close();
}

void TIdTCPSocket::ShutdownSend() {
  if (handle_ < 0) return;
  PushBeforeClose();
  if (handle_ < 0) return;  // a broken TLS stream closed it
  ::shutdown(handle_, SHUT_WR);
}

void TIdTCPSocket::Close() {
  if (handle_ < 0) return;
  PushBeforeClose();
  tls_.reset();
  if (handle_ < 0) return;
  ::close(handle_);
  handle_ = -1;
  corked_ = false;
}
