#pragma once
// A loopback listener whose accept queue is full, so a further connect is never answered: the
// peer for connect time-out tests.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "support/LoopbackListener.h"

class FullListener {
public:
  FullListener() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(listener_.Port()));
    // Fill the queue: connect until a connect stays unanswered.
    for (int i = 0; i < 8; ++i) {
      const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      fillers_.push_back(filler);
      ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
      pollfd entry{filler, POLLOUT, 0};
      if (::poll(&entry, 1, 100) == 0) break;
    }
  }
  FullListener(const FullListener&) = delete;
  FullListener& operator=(const FullListener&) = delete;
  ~FullListener() {
    for (const int filler : fillers_) ::close(filler);
  }
  int Port() const { return listener_.Port(); }

private:
  LoopbackListener listener_{0};
  std::vector<int> fillers_;
};
