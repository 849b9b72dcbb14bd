#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <string>
#include <vector>

#include "net/ConnectionTestSupport.h"
#include "platform/Stream.h"

using namespace scripted;

namespace {

TEST(Writing, SendsTextAndLinesAsTheyStand) {
  ScriptedServer server({StaySilent()});
  auto client = ConnectedClient(server);
  client->WriteText("");     // nothing
  client->WriteLine("");     // CR LF alone
  client->WriteLine(".");    // never doubled here
  client->WriteText("a\r\nb");
  client->WriteLines(TStringList{"x", "", "..y"});
  client->WriteBytes(std::string("\0\xff", 2));
  client->CloseConnection();
  ASSERT_TRUE(server.Finish());
  EXPECT_EQ(server.Received(), "\r\n.\r\na\r\nbx\r\n\r\n..y\r\n" + std::string("\0\xff", 2));
}

TEST(Writing, WhatWasWrittenReachesThePeerWhenTheObjectGoes) {
  ScriptedServer server({StaySilent()});
  ConnectedClient(server)->WriteLine("Quit");
  ASSERT_TRUE(server.Finish());
  EXPECT_EQ(server.Received(), "Quit\r\n");
}

// A flush in the middle of a mail must put its bytes on the wire at once, so that the server works
// on them while the client prepares what follows. A few command exchanges first bring the peer to
// delay its acknowledgements, as it does during a send run; with Nagle's algorithm in the kernel the
// second block then stayed unsent until the first was acknowledged.
TEST(Writing, AFlushPutsEveryByteOnTheWireAtOnce) {
  std::vector<Step> script;
  for (int i = 0; i < 4; ++i) {
    script.push_back(ExpectLine());
    script.push_back(Send("250 OK\r\n"));
  }
  script.push_back(StaySilent());
  ScriptedServer server(script);
  auto client = ConnectedClient(server);
  for (int i = 0; i < 4; ++i) client->SendCommand("NOOP", 250);
  for (const std::size_t size : {20000, 30000, 500}) {
    client->WriteLine(std::string(size, 'a'));
    client->FlushWriteBuffer();
    int unsent = -1;
    ASSERT_EQ(::ioctl(client->Binding().Handle(), SIOCOUTQNSD, &unsent), 0);
    EXPECT_EQ(unsent, 0) << "after a block of " << size;
  }
}

// A memory stream that remembers the size of every read asked of it.
class RecordingStream : public TMemoryStream {
public:
  using TMemoryStream::TMemoryStream;
  std::size_t Read(void* buffer, std::size_t count) override {
    reads.push_back(count);
    return TMemoryStream::Read(buffer, count);
  }
  std::vector<std::size_t> reads;
};

TEST(WriteFromStream, SendsAFiveMegabyteStreamFromItsStartInSendBufferSizeChunks) {
  std::string bytes(5 * 1024 * 1024 + 1234, '\0');
  unsigned state = 1;
  for (char& c : bytes) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 23);
  RecordingStream stream(bytes);
  stream.Seek(4096);  // rewound before sending

  ScriptedServer server({StaySilent()});
  auto client = ConnectedClient(server);
  client->WriteFromStream(stream);
  client->CloseConnection();
  ASSERT_TRUE(server.Finish());

  EXPECT_TRUE(server.Received() == bytes) << "received " << server.Received().size() << " bytes";
  ASSERT_EQ(stream.reads.size(), 161u);
  for (std::size_t i = 0; i + 1 < stream.reads.size(); ++i) ASSERT_EQ(stream.reads[i], 32768u) << i;
  EXPECT_EQ(stream.reads.back(), 1234u);
}

// A stream that claims more bytes than it yields.
class ShortStream : public TMemoryStream {
public:
  using TMemoryStream::TMemoryStream;
  std::int64_t Size() override { return TMemoryStream::Size() + 10; }
};

TEST(WriteFromStream, AStreamThatRunsDryFailsWithNoDataToRead) {
  ScriptedServer server({StaySilent()});
  auto client = ConnectedClient(server);
  client->SendBufferSize = 4;
  ShortStream stream("abcdef");
  try {
    client->WriteFromStream(stream);
    FAIL() << "no failure";
  } catch (const EIdNoDataToRead& e) {
    EXPECT_STREQ(e.what(), "No data to read.");
  }
  client->CloseConnection();
  ASSERT_TRUE(server.Finish());
  EXPECT_EQ(server.Received(), "abcdef");  // in chunks of 4 and 2, nothing else
}

struct LineCase {
  const char* sent;
  const char* terminator;
  std::vector<std::string> lines;
};

TEST(ReadLine, EndsLinesAtTheTerminatorAndDropsOneCrOnlyForTheDefault) {
  const LineCase cases[] = {
      {"a\r\nb\nc\r\r\nd\re\n", "", {"a", "b", "c\r", "d\re"}},
      {"\n\r\n", "", {"", ""}},
      {"ab\rENDcdEND", "END", {"ab\r", "cd"}},
      {"x\r\n.\r\ny\r\n.\r\n", "\r\n.\r\n", {"x", "y"}},
  };
  for (const LineCase& c : cases) {
    ScriptedServer server({Send(c.sent), StaySilent()});
    auto client = ConnectedClient(server);
    for (const std::string& expected : c.lines) EXPECT_EQ(client->ReadLine(c.terminator), expected) << c.sent;
  }
}

TEST(ReadLine, FindsATerminatorSplitAcrossReceives) {
  ScriptedServer server({SendSlowly("abc\r\n.\r\n", 3), StaySilent()});
  auto client = ConnectedClient(server);
  EXPECT_EQ(client->ReadLine("\r\n.\r\n"), "abc");
}

TEST(ReadLine, ReadsAVeryLongLineAndManyLines) {
  const std::string longLine(300000, 'q');
  std::string reply;
  for (int i = 0; i < 5000; ++i) reply += "250-line " + std::to_string(i) + "\r\n";
  reply += "250 end\r\n";
  ScriptedServer server({Send(longLine + "\r\n" + reply), StaySilent()});
  auto client = ConnectedClient(server);
  client->MaxReplyLines = 10000;  // far more than a server says; the limit has its own test
  EXPECT_EQ(client->ReadLine(), longLine);
  EXPECT_EQ(client->ReadReply({250}), 250);
  ASSERT_EQ(client->ReplyLines().Count(), 5001u);
  EXPECT_EQ(client->ReplyLines()[4999], "250-line 4999");
}

TEST(ReadLine, WithItsOwnTimeLimitReturnsEmptyAndLeavesTheConnectionOpen) {
  ScriptedServer server({Pause(500), Send("late\r\n"), StaySilent()});
  auto client = ConnectedClient(server);
  EXPECT_EQ(client->ReadLine("", 20), "");
  EXPECT_TRUE(client->ReadLineTimedOut());
  EXPECT_TRUE(client->IsConnected());
  EXPECT_EQ(client->ReadLine(), "late");
  EXPECT_FALSE(client->ReadLineTimedOut());
}

TEST(ReadNonEmptyLine, SkipsBlankLinesAndTrims) {
  ScriptedServer server({Send("\r\n \t \n\x01\r\n  hello \t\r\n"), StaySilent()});
  auto client = ConnectedClient(server);
  EXPECT_EQ(client->ReadNonEmptyLine(), "hello");
}

TEST(ReceiveBuffer, TakesFromTheFrontAndGuardsItsSize) {
  TIdReceiveBuffer buffer;
  buffer.Append("line1\nline2\npart", 16);
  buffer.Remove(6);
  EXPECT_EQ(buffer.View(), "line2\npart");
  EXPECT_EQ(buffer.Find("\n"), 5u);
  buffer.Remove(6);
  buffer.Append("ial\n", 4);  // the taken front is dropped here
  EXPECT_EQ(buffer.View(), "partial\n");
  EXPECT_EQ(buffer.Find("\n", 7), 7u);
  try {
    buffer.Remove(9);
    FAIL() << "took more than the buffer holds";
  } catch (const EIdNotEnoughDataInBuffer& e) {
    EXPECT_STREQ(e.what(), "Not enough data in buffer.");
  }
  buffer.Remove(8);
  EXPECT_TRUE(buffer.Empty());
}

}  // namespace
