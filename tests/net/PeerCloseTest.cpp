#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "net/ConnectionTestSupport.h"

using namespace scripted;

namespace {

void ExpectClosedGracefully(const std::function<void()>& operation) {
  try {
    operation();
    ADD_FAILURE() << "no failure";
  } catch (const EIdConnClosedGracefully& e) {
    EXPECT_STREQ(e.what(), "Connection Closed Gracefully.");
  }
}

TEST(PeerClose, FailsAReplyReadWithoutAWholeLine) {
  for (const char* sent : {"", "220 hi", "250-a\r\n250-b"}) {
    ScriptedServer server({Send(sent), Close()});
    auto client = ConnectedClient(server);
    ExpectClosedGracefully([&] { client->ReadReply({}); });
    EXPECT_FALSE(client->IsConnected()) << sent;
  }
}

TEST(PeerClose, LinesBufferedBeforeTheCloseAreStillRead) {
  ScriptedServer server({Send("250 one\r\n220 two\r\n"), Close()});
  auto client = ConnectedClient(server);
  ASSERT_TRUE(server.Finish());
  EXPECT_TRUE(client->IsConnected());  // the close is noticed only by a receive or a send
  EXPECT_EQ(client->ReadReply({250}), 250);
  EXPECT_EQ(client->ReadReply({220}), 220);
  ExpectClosedGracefully([&] { client->ReadReply({}); });
  EXPECT_FALSE(client->IsConnected());
}

TEST(PeerClose, AWriteAfterTheNoticedCloseFails) {
  ScriptedServer server({Close()});
  auto client = ConnectedClient(server);
  ExpectClosedGracefully([&] { client->ReadLine(); });
  ExpectClosedGracefully([&] { client->WriteLine("Quit"); });
  ExpectClosedGracefully([&] { client->WriteText("x"); });
}

TEST(PeerClose, AWriteAfterOurOwnCloseFails) {
  ScriptedServer server({StaySilent()});
  auto client = ConnectedClient(server);
  client->CloseConnection();
  EXPECT_FALSE(client->IsConnected());
  ExpectClosedGracefully([&] { client->WriteLine("Quit"); });
  client->CloseConnection();  // closing a closed connection does nothing
}

// A server that ends the connection (closes or aborts it) once the client has spoken, so the
// client is surely connected first.
std::vector<scripted::Step> EndsAfterALine(bool abort) { return {ExpectLine(), abort ? Reset() : Close()}; }

// Without MSG_NOSIGNAL these writes would end the test program with SIGPIPE. Without Nagle every
// write goes to the kernel at once.
TEST(PeerClose, WritingToAPeerThatHasGoneRaisesASocketError) {
  for (const bool abort : {false, true}) {
    ScriptedServer server(EndsAfterALine(abort));
    auto client = ClientFor(server);
    client->UseNagle = false;
    client->OpenConnection();
    client->WriteLine("hello");
    ASSERT_TRUE(server.Finish());
    int code = 0;
    for (int i = 0; i < 100 && code == 0; ++i) {
      try {
        client->WriteLine("NOOP");
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      } catch (const EIdSocketError& e) {
        code = e.SocketErrorCode();
      }
    }
    EXPECT_TRUE(code == 10054 || code == 10058) << code;
  }
}

// Gathered writes reach the kernel before the wait for the reply, and so does their failure.
TEST(PeerClose, AWriteErrorHeldUntilTheReplyWaitIsRaisedThere) {
  ScriptedServer server({ExpectLine(), Send("250 OK\r\n"), Pause(20), Reset()});
  auto client = ConnectedClient(server);
  EXPECT_EQ(client->SendCommand("hello", 250), 250);
  ASSERT_TRUE(server.Finish());
  client->WriteLine("NOOP");  // gathered: nothing fails yet
  try {
    client->ReadReply({});
    FAIL() << "no failure";
  } catch (const EIdSocketError& e) {
    EXPECT_TRUE(e.SocketErrorCode() == 10054 || e.SocketErrorCode() == 10058) << e.SocketErrorCode();
  }
}

TEST(PeerClose, AResetDuringAReadIsASocketError) {
  ScriptedServer server(EndsAfterALine(true));
  auto client = ConnectedClient(server);
  try {
    client->SendCommand("hello", {});
    FAIL() << "no failure";
  } catch (const EIdSocketError& e) {
    EXPECT_EQ(e.SocketErrorCode(), 10054);
    EXPECT_STREQ(e.what(), "Socket Error # 10054\r\nConnection reset by peer.");
  }
}

}  // namespace
