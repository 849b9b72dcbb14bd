/*
 * Checks how the TCP client gives up on a peer that does not answer, does not read or does not end
 * its line. A scripted server on the local host plays the peer, except in the connect test, which
 * needs a listener with a full queue. Each test sets one short limit before OpenConnection,
 * expects the exception of that limit with the peer and the limit in its message, and then finds
 * the client closed.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>

#include <string>
#include <vector>

#include "connection/ConnectionTestSupport.h"

using namespace scripted;

namespace {

TEST(ReadTimeout, ASilentServerTimesOutTheReplyReadAndClosesTheConnection) {
  // The hyphen in "250-first" marks a reply that goes on, so ReadReply keeps waiting for a last
  // line that does not come.
  ScriptedServer server({Send("250-first\r\n"), StaySilent()});
  auto client = ClientFor(server);
  client->ReadTimeout = 150;
  client->OpenConnection();
  try {
    client->ReadReply({250});
    FAIL() << "no time-out";
  } catch (const EIdReadTimeout& e) {
    // Read, connect and write time-outs carry this same code; the exception class tells them
    // apart.
    EXPECT_EQ(e.SocketErrorCode(), 10060);
    EXPECT_EQ(std::string(e.what()), "Socket Error # 10060\r\nRead timed out: no reply from 127.0.0.1:" +
                                         std::to_string(server.Port()) + " within 150 ms.");
  }
  EXPECT_EQ(client->LastReplyLine(), "250-first");  // what was read of the reply stays
  EXPECT_FALSE(client->IsConnected());
  EXPECT_TRUE(server.Finish());  // the server saw the close
}

// A listener whose accept queue is full: further connects get no answer at all.
class FullListener {
public:
  FullListener() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 0);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    // The bind asked for port 0, so the system chose a free one. getsockname has written it into
    // address, which the fillers below connect to as well.
    port_ = ntohs(address.sin_port);
    // Fill the queue: connect until a connect stays unanswered.
    for (int i = 0; i < 8; ++i) {
      // The socket is non-blocking, so an unanswered connect returns at once and the waiting is
      // left to poll.
      const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      fillers_.push_back(filler);
      ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
      // POLLOUT reports that the connect was settled. If poll returns 0, nothing came within 100
      // ms and the queue is taken to be full. The fillers stay open until the destructor, so that
      // they go on occupying it.
      pollfd entry{filler, POLLOUT, 0};
      if (::poll(&entry, 1, 100) == 0) break;
    }
  }
  // The object owns the listener and the fillers and closes them here, so it must not be copied: a
  // copy would close the same descriptors again.
  ~FullListener() {
    for (const int filler : fillers_) ::close(filler);
    ::close(listener_);
  }
  int Port() const { return port_; }

private:
  int listener_ = -1;
  int port_ = 0;
  std::vector<int> fillers_;
};

TEST(ConnectTimeout, AnUnansweredConnectFailsAfterTheLimitAndLeavesTheObjectClosed) {
  // Declared before the client, so the listener is destroyed after it and the queue stays full for
  // the whole attempt.
  FullListener listener;
  TIdTCPClient client;
  client.Host = "127.0.0.1";
  client.Port = listener.Port();
  client.ConnectTimeout = 200;
  try {
    client.OpenConnection();
    FAIL() << "connected to a full listener";
  } catch (const EIdConnectTimeout& e) {
    EXPECT_EQ(e.SocketErrorCode(), 10060);
    EXPECT_EQ(std::string(e.what()), "Socket Error # 10060\r\nConnect to 127.0.0.1:" +
                                         std::to_string(listener.Port()) + " timed out after 200 ms.");
  }
  EXPECT_FALSE(client.IsConnected());
}

}  // namespace

namespace {

TEST(WriteTimeout, APeerThatStopsReadingTimesTheWriteOutAndClosesTheConnection) {
  // The pause of 5000 ms far outlasts the write limit of 200 ms, so the connection is still open,
  // but unread, when the limit runs out.
  ScriptedServer server({Send("220 hi\r\n"), Pause(5000)});  // never reads what it is sent
  auto client = ClientFor(server);
  client->WriteTimeout = 200;
  client->OpenConnection();
  const std::string block(1 << 20, 'x');
  try {
    // The first calls may succeed, as the socket buffers take data without the peer reading it. Up
    // to 256 MiB are offered, and the exception ends the loop once nothing more is taken.
    for (int i = 0; i < 256; ++i) client->WriteText(block);  // far more than the socket buffers hold
    FAIL() << "no time-out";
  } catch (const EIdWriteTimeout& e) {
    EXPECT_EQ(e.SocketErrorCode(), 10060);
    EXPECT_EQ(std::string(e.what()), "Socket Error # 10060\r\nWrite timed out: 127.0.0.1:" +
                                         std::to_string(server.Port()) + " took no data within 200 ms.");
  }
  EXPECT_FALSE(client->IsConnected());
}

}  // namespace

namespace {

TEST(MaxLineLength, APeerThatNeverEndsItsLineIsGivenUpBeforeMemoryIs) {
  // 65536 bytes without a line end are far above the limit of 1000, so the length has to stop the
  // read; the test accepts no time-out in its place.
  ScriptedServer server({Send(std::string(64 * 1024, 'x')), StaySilent()});
  auto client = ClientFor(server);
  client->MaxLineLength = 1000;
  client->OpenConnection();
  try {
    client->ReadReply({250});
    FAIL() << "an endless line was accepted";
  } catch (const EIdLineTooLong& e) {
    EXPECT_EQ(std::string(e.what()),
              "Line from 127.0.0.1:" + std::to_string(server.Port()) + " is longer than 1000 bytes.");
  }
  EXPECT_FALSE(client->IsConnected());
}

}  // namespace
