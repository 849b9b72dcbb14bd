#pragma once
// A peer on 127.0.0.1 that accepts one connection and reads and discards everything sent to it,
// counting the bytes, until the client closes. For the message writer benchmarks.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/LoopbackListener.h"

class DiscardingPeer {
public:
  DiscardingPeer() : thread_([this] { Run(); }) {}
  ~DiscardingPeer() { Finish(); }
  DiscardingPeer(const DiscardingPeer&) = delete;
  DiscardingPeer& operator=(const DiscardingPeer&) = delete;

  int Port() const { return listener_.Port(); }
  // Waits until the client has closed its connection; returns the bytes received.
  std::uint64_t Finish() {
    if (thread_.joinable()) thread_.join();
    return received_;
  }

private:
  void Run() {
    const int connection = ::accept4(listener_.Fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return;
    std::vector<char> buffer(1 << 16);
    for (ssize_t got; (got = ::recv(connection, buffer.data(), buffer.size(), 0)) > 0;) received_ += got;
    ::close(connection);
  }

  LoopbackListener listener_{1};
  std::atomic<std::uint64_t> received_{0};
  std::thread thread_;
};
