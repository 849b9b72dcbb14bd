#pragma once
// The server side of the fuzz targets that drive a client connection: a loopback listener open
// for the whole run, and the accepted end of one connection, which sends an input's bytes at once.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "support/LoopbackListener.h"

namespace fuzz {

inline constexpr int kAcceptWaitMs = 2000;  // loopback connects are answered at once
// Fits the loopback socket buffers, so the peer's send never blocks on a client that is not reading.
inline constexpr std::size_t kMostPeerBytes = 65536;
// Receive sizes for the client to pick from, down to one byte, so that lines and replies straddle
// its receives.
inline constexpr std::array<int, 8> kReceiveSizes = {1, 2, 3, 5, 8, 64, 512, 32768};

class PeerListener {
public:
  int Port() const { return listener_.Port(); }

  // The next connection's server end; -1 when none came in time.
  int Accept() const {
    pollfd entry{listener_.Fd(), POLLIN, 0};
    if (::poll(&entry, 1, kAcceptWaitMs) <= 0) return -1;
    return ::accept4(listener_.Fd(), nullptr, nullptr, SOCK_CLOEXEC);
  }

private:
  LoopbackListener listener_{16};
};

// The server end of one connection, closed at the end of the input at the latest.
class Peer {
public:
  explicit Peer(int fd) : fd_(fd) {}
  ~Peer() { Close(); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  void Send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      FUZZ_CHECK(sent > 0, "the server end takes the input's bytes");
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
  }
  // Ends what the server sends, while what the client sends is still taken: the client reads to
  // the end of the bytes, and its own writes never meet a reset.
  void EndSending() { ::shutdown(fd_, SHUT_WR); }
  // What the client has sent so far, without waiting.
  std::string Received() {
    std::string bytes;
    char block[4096];
    for (ssize_t got; (got = ::recv(fd_, block, sizeof block, MSG_DONTWAIT)) > 0;)
      bytes.append(block, static_cast<std::size_t>(got));
    return bytes;
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

private:
  int fd_;
};

}  // namespace fuzz
