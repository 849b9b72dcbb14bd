#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "net/ConnectionTestSupport.h"
#include "support/FullListener.h"

using namespace scripted;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// The limit of the tests below that a trickling peer must not stretch: long enough that every
// byte or line of theirs comes well within it.
constexpr int kLimitMs = 3000;
constexpr auto kLimit = std::chrono::milliseconds(kLimitMs);

TEST(ReadTimeout, ASilentServerTimesOutTheReplyReadAndClosesTheConnection) {
  ScriptedServer server({Send("250-first\r\n"), StaySilent()});
  auto client = ClientFor(server);
  client->ReadTimeout = 150;
  client->OpenConnection();
  try {
    client->ReadReply({250});
    FAIL() << "no time-out";
  } catch (const EIdReadTimeout& e) {
    EXPECT_EQ(e.SocketErrorCode(), 10060);
    EXPECT_EQ(std::string(e.what()), "Socket Error # 10060\r\nRead timed out: no reply from 127.0.0.1:" +
                                         std::to_string(server.Port()) + " within 150 ms.");
  }
  EXPECT_EQ(client->LastReplyLine(), "250-first");  // what was read of the reply stays
  EXPECT_FALSE(client->IsConnected());
  EXPECT_TRUE(server.Finish());  // the server saw the close
}

// ReadTimeout bounds a whole reply from the moment its read begins, not each receive: a peer that
// sends a byte or a line now and then, each well within the limit, is given up at the limit all the
// same. A reply that is whole in time passes however it is cut up.
TEST(ReadTimeout, BoundsTheWholeReplyHoweverThePeerTricklesIt) {
  struct Case {
    const char* name;
    std::vector<Step> server;
    bool inTime;
  };
  std::vector<Step> lineByLine;
  for (const char* line : {"250-one\r\n", "250-two\r\n", "250-three\r\n", "250-four\r\n", "250-five\r\n"}) {
    lineByLine.push_back(Send(line));
    lineByLine.push_back(Pause(800));
  }
  lineByLine.push_back(Send("250 six\r\n"));  // 4 s after the first line
  const std::vector<Case> cases = {
      {"a byte every 0.25 s", {SendSlowly("250 a reply that comes a byte at a time\r\n", 250)}, false},
      {"a line every 0.8 s", lineByLine, false},
      {"in pieces within the limit", {Send("250-one\r\n"), Pause(500), SendSlowly("250-two\r\n", 50), Pause(500),
                                      Send("250 three\r\n")}, true},
  };
  for (const Case& c : cases) {
    std::vector<Step> script = c.server;
    script.push_back(StaySilent());
    ScriptedServer server(script);
    auto client = ClientFor(server);
    client->ReadTimeout = kLimitMs;
    client->OpenConnection();
    const auto start = Clock::now();
    if (c.inTime) {
      EXPECT_EQ(client->ReadReply({250}), 250) << c.name;
      EXPECT_EQ(client->ReplyLines().Count(), 3u) << c.name;
      continue;
    }
    EXPECT_THROW(client->ReadReply({250}), EIdReadTimeout) << c.name;
    const auto took = Clock::now() - start;
    EXPECT_GE(took, kLimit) << c.name;
    EXPECT_LT(took, kLimit + 1s) << c.name;
    EXPECT_FALSE(client->IsConnected()) << c.name;
  }
}

// A line read on its own is bounded as a whole too: by a time limit of its own, which gives up
// quietly and leaves the connection open, or else by ReadTimeout.
TEST(ReadTimeout, BoundsALineReadAsAWholeToo) {
  ScriptedServer server({SendSlowly("a line that comes a byte at a time\r\n", 250), StaySilent()});
  auto client = ClientFor(server);
  client->ReadTimeout = kLimitMs;
  client->OpenConnection();
  auto start = Clock::now();
  EXPECT_EQ(client->ReadLine({}, 1000), "");
  EXPECT_TRUE(client->ReadLineTimedOut());
  EXPECT_LT(Clock::now() - start, 2s);
  EXPECT_TRUE(client->IsConnected());

  start = Clock::now();
  EXPECT_THROW(client->ReadLine(), EIdReadTimeout);
  EXPECT_LT(Clock::now() - start, kLimit + 1s);
  EXPECT_FALSE(client->IsConnected());
}

TEST(ConnectTimeout, AnUnansweredConnectFailsAfterTheLimitAndLeavesTheObjectClosed) {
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
  ScriptedServer server({Send("220 hi\r\n"), Pause(8000)});  // never reads what it is sent
  auto client = ClientFor(server);
  client->WriteTimeout = kLimitMs;
  client->OpenConnection();
  const std::string block(1 << 20, 'x');
  const auto start = Clock::now();
  try {
    for (int i = 0; i < 256; ++i) client->WriteText(block);  // far more than the socket buffers hold
    FAIL() << "no time-out";
  } catch (const EIdWriteTimeout& e) {
    EXPECT_EQ(e.SocketErrorCode(), 10060);
    EXPECT_EQ(std::string(e.what()), "Socket Error # 10060\r\nWrite timed out: 127.0.0.1:" +
                                         std::to_string(server.Port()) + " took no data within 3000 ms.");
  }
  EXPECT_LT(Clock::now() - start, kLimit + 1s);  // the buffers fill at once; then the one write waits
  EXPECT_FALSE(client->IsConnected());
}

}  // namespace

namespace {

// A peer that takes a few bytes every two seconds from a small receive buffer: enough to keep a
// write moving, far too little for it ever to end. Its thread stops when the client closes or after
// its lifetime.
class SlowReader {
public:
  SlowReader(std::size_t bytesPerTurn, int lifetimeMs) {
    const int small = 4096;  // set before the connect, so the accepted socket has it from the start
    ::setsockopt(listener_.Fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    thread_ = std::thread([this, bytesPerTurn, lifetimeMs] { Run(bytesPerTurn, lifetimeMs); });
  }
  ~SlowReader() {
    stop_ = true;
    thread_.join();
  }
  SlowReader(const SlowReader&) = delete;
  SlowReader& operator=(const SlowReader&) = delete;
  int Port() const { return listener_.Port(); }

private:
  void Run(std::size_t bytesPerTurn, int lifetimeMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(lifetimeMs);
    pollfd waiting{listener_.Fd(), POLLIN, 0};
    while (!stop_ && ::poll(&waiting, 1, 10) == 0) {
    }
    if (stop_) return;
    const int peer = ::accept(listener_.Fd(), nullptr, nullptr);
    std::vector<char> turn(bytesPerTurn);
    while (!stop_ && std::chrono::steady_clock::now() < end) {
      for (int tick = 0; tick < 200 && !stop_; ++tick) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (::recv(peer, turn.data(), turn.size(), MSG_DONTWAIT) == 0) break;  // the client closed
    }
    ::close(peer);
  }

  LoopbackListener listener_{1};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The write limit bounds a whole write, not each system call: a peer that keeps taking a trickle
// never resets it. (The bound asserted is only a guard against a hang.)
TEST(WriteTimeout, APeerThatReadsATrickleCannotStretchTheLimit) {
  SlowReader peer(2048, 60000);
  TIdTCPClient client;
  client.Host = "127.0.0.1";
  client.Port = peer.Port();
  client.WriteTimeout = 5000;
  client.OpenConnection();
  const int small = 4096;
  ::setsockopt(client.Binding().Handle(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(client.WriteText(std::string(1 << 20, 'x')), EIdWriteTimeout);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_FALSE(client.IsConnected());
}

}  // namespace

namespace {

TEST(MaxLineLength, APeerThatNeverEndsItsLineIsGivenUpBeforeMemoryIs) {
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

namespace {

// A reply of endless continuation lines is given up at its line or byte limit, whichever comes
// first, as an endless line is; a reply within both is read whole.
TEST(MaxReplyLength, AnEndlessMultiLineReplyIsGivenUpAtItsLimit) {
  struct Case {
    std::string line;
    std::size_t lines;
    bool refused;
  };
  for (const Case& c : {Case{"250-x\r\n", 4, false}, Case{"250-x\r\n", 5000, true},
                        Case{"250-" + std::string(600, 'y') + "\r\n", 100, true}}) {
    std::string reply;
    for (std::size_t i = 0; i < c.lines; ++i) reply += c.line;
    ScriptedServer server({Send(reply + "250 end\r\n"), StaySilent()});
    auto client = ClientFor(server);
    client->MaxReplyLines = 1000;
    client->MaxReplyBytes = 50000;
    client->OpenConnection();
    if (!c.refused) {
      EXPECT_EQ(client->ReadReply({250}), 250);
      EXPECT_EQ(client->ReplyLines().Count(), c.lines + 1);
      continue;
    }
    try {
      client->ReadReply({250});
      FAIL() << "an endless reply was accepted";
    } catch (const EIdReplyTooLong& e) {
      EXPECT_EQ(std::string(e.what()), "Reply from 127.0.0.1:" + std::to_string(server.Port()) +
                                           " is longer than 1000 lines or 50000 bytes.");
    }
    EXPECT_FALSE(client->IsConnected());
  }
}

}  // namespace
