// The send run against a peer that misbehaves: it closes or resets the connection at each stage of
// the dialogue, answers with garbage, stops answering or stops reading, or answers one byte at a
// time. Every run must end with the right box and counter, its socket closed, no file descriptor or
// temporary file left behind, and the process still running.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "support/app/SendFixture.h"
#include "app/page/InlineImages.h"
#include "app/delivery/SendRun.h"
#include "app/input/StopSwitch.h"
#include "smtp/IdSMTP.h"
#include "support/LocaleGuard.h"
#include "support/ScriptedServer.h"
#include "support/FullListener.h"

using namespace sendtest;
using namespace scripted;

namespace {

using Script = std::vector<Step>;

Script Join(std::initializer_list<Script> pieces) {
  Script joined;
  for (const Script& piece : pieces) joined.insert(joined.end(), piece.begin(), piece.end());
  return joined;
}

// Greeting, then the EHLO line and its answer.
Script Greeted() { return {Send("220 fault.test ESMTP\r\n"), ExpectLine(), Send("250-fault.test\r\n250 HELP\r\n")}; }
// Rset, Mail from and one RCPT answered, then Data read and answered with 354.
Script UpToData() {
  return {ExpectLine(), Send("250 reset\r\n"),   ExpectLine(), Send("250 sender ok\r\n"),
          ExpectLine(), Send("250 rcpt ok\r\n"), ExpectLine(), Send("354 go ahead\r\n")};
}
// One whole mail transaction, accepted.
Script Mail() { return Join({UpToData(), {ReadUntil("\r\n.\r\n"), Send("250 queued\r\n")}}); }

// Descriptors the process holds: the same count before and after a run means its socket, image
// files and staging files were all closed.
std::size_t OpenDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

class SendRunFault : public SendRunFixture {
protected:
  static constexpr int kLimitMs = 500;

  void SetUp() override {
    SendFixture::SetUp();
    ::setenv("TMPDIR", TmpDir().c_str(), 1);  // every staging file must be gone from here after a run
    smtp_.ReadTimeout = kLimitMs;
    smtp_.WriteTimeout = kLimitMs;
    smtp_.ConnectTimeout = kLimitMs;
    input_.host = "127.0.0.1";
    input_.pageFolder = folder_.string();
    input_.pageLines = {"<html><body><p>hi</p></body></html>"};
  }

  // Runs against `server` and checks what every run must leave: the connection closed, the
  // descriptors as before, an empty temporary directory.
  SendRunResult Run(ScriptedServer& server, const TStringList& addresses, TStopSwitch* stop = nullptr) {
    input_.portText = std::to_string(server.Port());
    input_.addressLines = addresses;
    const std::size_t descriptors = OpenDescriptors();
    const SendRunResult result = RunSend(smtp_, extensions_, input_, report_, stop);
    EXPECT_FALSE(smtp_.Binding().HandleAllocated());
    server.Finish();  // the server's side of the connection is closed once its script has ended
    EXPECT_EQ(OpenDescriptors(), descriptors);
    EXPECT_TRUE(TmpDirIsEmpty());
    return result;
  }

  // A page with one image large enough that writing it outlasts what the socket buffers hold.
  void UseLargeImage() {
    WriteFile(folder_ / "big.jpg", ImageBytes(10 << 20, 5));
    input_.pageLines = {R"(<p><img src="big.jpg" alt=""></p>)"};
  }

  std::string Peer(const ScriptedServer& server) const { return "127.0.0.1:" + std::to_string(server.Port()); }
  // A time limit that ran out is a socket error 10060 whose description says which limit.
  static std::string TimedOut(const std::string& description) { return "Socket Error # 10060\r\n" + description; }

};

}  // namespace

// A connection that ends before the greeting and EHLO are through fails to connect: the bare
// message, nothing counted.
TEST_F(SendRunFault, APeerThatEndsTheConnectionBeforeItIsReadyFailsTheConnect) {
  const std::string closed = "error:Connection Closed Gracefully.";
  const struct {
    const char* name;
    Script script;
    std::string received;
    bool mayReset = false;  // closed with our EHLO unread: its reset may overtake the close
  } cases[] = {
      {"closed before the greeting", {Close()}, ""},
      {"closed after the greeting, on EHLO", {Send("220 fault.test\r\n"), ExpectLine(), Close()}, "ehlo "},
      {"closed right after the greeting", {Send("220 fault.test\r\n"), Close()}, "", true},
      {"a greeting without line end, then closed", {Send("220 fault.test"), Close()}, ""},
      {"an unfinished multi-line EHLO reply, then closed",
       {Send("220 fault.test\r\n"), ExpectLine(), Send("250-fault.test\r\n250-PIPELINING\r\n"), Close()},
       "ehlo "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    report_.events.clear();
    ScriptedServer server(c.script);
    const SendRunResult result = Run(server, {"a@x.test"});
    EXPECT_EQ(result.outcome, SendRunOutcome::ConnectFailed);
    EXPECT_TRUE(server.Received().starts_with(c.received));
    if (c.mayReset && report_.events == Events{"count:", "error:Socket Error # 10054\r\nConnection reset by peer."})
      continue;
    EXPECT_EQ(report_.events, (Events{"count:", closed}));
    EXPECT_EQ(server.Received().find("Quit"), std::string::npos);  // the close was noticed: nothing more written
  }
}

TEST_F(SendRunFault, APeerThatClosesAfterRcptEndsTheRunAtThatMail) {
  ScriptedServer server(Join({Greeted(), Mail(),
                              {ExpectLine(), Send("250 reset\r\n"), ExpectLine(), Send("250 sender ok\r\n"),
                               ExpectLine(), Close()}}));
  const SendRunResult result = Run(server, {"a@x.test", "b@x.test", "c@x.test"});

  EXPECT_EQ(result.outcome, SendRunOutcome::SendFailed);
  EXPECT_EQ(result.sent, 1u);
  EXPECT_FALSE(result.closeFailed);
  EXPECT_EQ(report_.events, (Events{"count:", "count:1", "failure:Failed: Connection Closed Gracefully."}));
  EXPECT_TRUE(server.Received().ends_with("RCPT to:<b@x.test>\r\n")) << server.Received();
  EXPECT_EQ(server.Received().find("c@x.test"), std::string::npos);
}

// The peer goes away while the image is still being written: the send fails with the socket
// error, the mail is not counted, and the clean-up closes the socket all the same.
TEST_F(SendRunFault, APeerThatGoesAwayInTheMiddleOfDataFailsThatMail) {
  UseLargeImage();
  for (const Step& goAway : {Close(), Reset()}) {
    SCOPED_TRACE(goAway.kind == Step::Kind::Close ? "closed" : "reset");
    report_.events.clear();
    ScriptedServer server(Join({Greeted(), UpToData(), {ReadUntil("Content-Type: image/jpeg"), goAway}}));
    const SendRunResult result = Run(server, {"a@x.test", "b@x.test"});

    EXPECT_EQ(result.outcome, SendRunOutcome::SendFailed);
    EXPECT_EQ(result.sent, 0u);
    ASSERT_GE(report_.events.size(), 2u);
    EXPECT_EQ(report_.events[0], "count:");
    // A reset peer (10054) or a send on the connection after the reset was noticed (10058).
    const std::string& failure = report_.events[1];
    EXPECT_TRUE(failure.starts_with("failure:Failed: Socket Error # 10054\r\n") ||
                failure.starts_with("failure:Failed: Socket Error # 10058\r\n"))
        << failure;
    for (std::size_t i = 2; i < report_.events.size(); ++i)  // at most the failed Quit of the clean-up
      EXPECT_TRUE(report_.events[i].starts_with("error:Socket Error # ")) << report_.events[i];
    EXPECT_EQ(result.closeFailed, report_.events.size() == 3);
    EXPECT_LE(report_.events.size(), 3u);
  }
}

// A reply that is not the expected code fails where it comes, with the reply as the message; the
// run then writes Quit and closes.
TEST_F(SendRunFault, GarbageRepliesFailWithTheReplyAsMessage) {
  const std::string binary = "\x01\xfe\xff\x80 junk \x7f";
  const struct {
    const char* name;
    Script script;
    SendRunOutcome outcome;
    std::string shown;
    std::size_t sent;
  } cases[] = {
      {"a greeting of text", {Send("hello there\r\n"), ExpectLine()}, SendRunOutcome::ConnectFailed,
       "error:hello there", 0},
      {"a greeting of binary bytes", {Send(binary + "\r\n"), ExpectLine()}, SendRunOutcome::ConnectFailed,
       "error:" + binary.substr(1), 0},
      {"blank lines, then a POP3 answer", {Send("\r\n  \r\n\n+OK ready\r\n"), ExpectLine()},
       SendRunOutcome::ConnectFailed, "error:+OK ready", 0},
      {"an answer to HELO without a code",
       {Send("220 fault.test\r\n"), ExpectLine(), Send("502 no\r\n"), ExpectLine(), Send("what?\r\n"), ExpectLine()},
       SendRunOutcome::ConnectFailed, "error:what?", 0},
      {"an answer to Mail from without a code",
       Join({Greeted(), {ExpectLine(), Send("250 reset\r\n"), ExpectLine(), Send("\x01\x02\r\nok\r\n"), ExpectLine()}}),
       SendRunOutcome::SendFailed, "failure:Failed: ok", 0},
      {"an unknown code at the end of the data",
       Join({Greeted(), Mail(), UpToData(), {ReadUntil("\r\n.\r\n"), Send("999 " + std::string(3000, 'z') + "\r\n"),
                                             ExpectLine()}}),
       SendRunOutcome::SendFailed, "failure:Failed: 999 " + std::string(3000, 'z'), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    report_.events.clear();
    ScriptedServer server(c.script);
    const SendRunResult result = Run(server, {"a@x.test", "b@x.test"});
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.sent, c.sent);
    Events expected{"count:"};
    if (c.sent == 1) expected.push_back("count:1");
    expected.push_back(c.shown);
    EXPECT_EQ(report_.events, expected);
    EXPECT_TRUE(server.Received().ends_with("Quit\r\n")) << server.Received();
  }
}

// A peer that keeps the connection open and says nothing: the bounded wait fires, the connection
// is given up and the run ends with a message that names the peer and the limit.
TEST_F(SendRunFault, APeerThatStopsAnsweringEndsTheRunWhenTheWaitRunsOut) {
  const struct {
    const char* name;
    Script script;
    SendRunOutcome outcome;
    std::string prefix;
  } cases[] = {
      {"no greeting", {StaySilent()}, SendRunOutcome::ConnectFailed, "error:"},
      {"no answer to EHLO", {Send("220 fault.test\r\n"), StaySilent()}, SendRunOutcome::ConnectFailed, "error:"},
      {"no answer to RCPT",
       Join({Greeted(), {ExpectLine(), Send("250 reset\r\n"), ExpectLine(), Send("250 ok\r\n"), StaySilent()}}),
       SendRunOutcome::SendFailed, "failure:Failed: "},
      {"no answer to the end of the data", Join({Greeted(), UpToData(), {StaySilent()}}), SendRunOutcome::SendFailed,
       "failure:Failed: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    report_.events.clear();
    ScriptedServer server(c.script);
    const SendRunResult result = Run(server, {"a@x.test"});
    EXPECT_TRUE(server.Finish());  // StaySilent ends when the client closes: it did
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.sent, 0u);
    EXPECT_FALSE(result.closeFailed);
    EXPECT_EQ(report_.events, (Events{"count:", c.prefix + TimedOut("Read timed out: no reply from " + Peer(server) +
                                                                     " within 500 ms.")}));
    EXPECT_EQ(server.Received().find("Quit"), std::string::npos);  // the connection was dropped, not ended
  }
}

// A peer that stops reading in the middle of the data: the write waits no longer than the limit.
TEST_F(SendRunFault, APeerThatStopsReadingEndsTheRunWhenTheWriteLimitRunsOut) {
  UseLargeImage();
  ScriptedServer server(Join({Greeted(), UpToData(), {ReadUntil("Content-Type: image/jpeg"), Pause(3000)}}));
  const SendRunResult result = Run(server, {"a@x.test"});

  EXPECT_EQ(result.outcome, SendRunOutcome::SendFailed);
  EXPECT_EQ(result.sent, 0u);
  EXPECT_EQ(report_.events,
            (Events{"count:", "failure:Failed: " + TimedOut("Write timed out: " + Peer(server) +
                                                            " took no data within 500 ms.")}));
}

TEST_F(SendRunFault, AConnectThatIsNeverAnsweredEndsWhenTheConnectLimitRunsOut) {
  FullListener listener;
  input_.portText = std::to_string(listener.Port());
  input_.addressLines = {"a@x.test"};
  const std::size_t descriptors = OpenDescriptors();
  const SendRunResult result = RunSend(smtp_, extensions_, input_, report_);

  EXPECT_EQ(result.outcome, SendRunOutcome::ConnectFailed);
  EXPECT_EQ(report_.events,
            (Events{"count:", "error:" + TimedOut("Connect to 127.0.0.1:" + input_.portText + " timed out after 500 ms.")}));
  EXPECT_FALSE(smtp_.Binding().HandleAllocated());
  EXPECT_EQ(OpenDescriptors(), descriptors);
}

// Every answer trickles in a byte at a time: the time limit bounds each reply, not the conversation,
// so a greeting and an EHLO reply that each come within it go through although together they take
// longer, and both mails are sent. (A reply that takes longer than the limit: ReplyTimeLimitTest.)
TEST_F(SendRunFault, APeerThatAnswersOneByteAtATimeIsServedInFull) {
  WriteFile(folder_ / "cup.jpg", ImageBytes(3000, 9));
  input_.pageLines = {R"(<img src="cup.jpg" alt="">)"};
  const std::string greeting = "220 fault.test ESMTP, slow but steady\r\n";
  const std::string ehloReply = "250-fault.test\r\n250-AUTH LOGIN\r\n250 HELP\r\n";
  constexpr int kByteMs = 8;
  const auto takesMs = [](const std::string& reply) { return static_cast<int>(reply.size()) * kByteMs; };
  ASSERT_LT(std::max(takesMs(greeting), takesMs(ehloReply)), kLimitMs * 3 / 4);  // each well within the limit
  ASSERT_GT(takesMs(greeting) + takesMs(ehloReply), kLimitMs);                     // together past it
  auto slowMail = [] {
    return Script{ExpectLine(), SendSlowly("250 reset\r\n", 1),        ExpectLine(),
                  SendSlowly("250 sender ok\r\n", 1), ExpectLine(),           SendSlowly("250 rcpt ok\r\n", 1),
                  ExpectLine(), SendSlowly("354 go ahead\r\n", 1),     ReadUntil("\r\n.\r\n"),
                  SendSlowly("250 queued\r\n", 1)};
  };
  ScriptedServer server(Join({{SendSlowly(greeting, kByteMs), ExpectLine(), SendSlowly(ehloReply, kByteMs)},
                              slowMail(), slowMail(), {ExpectLine()}}));
  const SendRunResult result = Run(server, {"a@x.test", "b@x.test"});

  EXPECT_TRUE(server.Finish());
  EXPECT_EQ(result.outcome, SendRunOutcome::AllSent);
  EXPECT_EQ(report_.events, (Events{"count:", "count:1", "count:2"}));
  EXPECT_EQ(smtp_.OfferedAuthSchemes().Text(), "LOGIN\r\n");
  const std::string received = server.Received();
  EXPECT_EQ(Occurrences(received, "\r\n.\r\n"), 2u);
  EXPECT_NE(received.find("RCPT to:<b@x.test>\r\n"), std::string::npos);
  EXPECT_TRUE(received.ends_with("Quit\r\n"));
}

namespace {

// Requests a stop `times` times, as signals would, once `server` has received `text` (at most 10 s).
std::jthread RequestStopOnceReceived(const ScriptedServer& server, std::string text, TStopSwitch& stop, int times) {
  return std::jthread([&server, text = std::move(text), &stop, times] {
    for (int i = 0; i < 10000 && server.Received().find(text) == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (int i = 0; i < times; ++i) stop.Request(TStopSwitch::Cause::Interrupt);
  });
}

}  // namespace

// A stop request while a mail is in flight: the mail is finished and counted, no further mail is
// begun, QUIT is said. A second request abandons the mail in flight at once: its data is never ended
// with ".", nothing is said after it, no failure is shown for it, and the connection is dropped.
TEST_F(SendRunFault, AStopRequestEndsTheRunAfterTheMailInFlightOrAtOnce) {
  smtp_.ReadTimeout = 10000;  // the waits below are the server's, not time-outs
  smtp_.WriteTimeout = 10000;
  {
    SCOPED_TRACE("once, while the mail's reply is awaited");
    TStopSwitch stop;
    ScriptedServer server(Join({Greeted(), UpToData(),
                                {ReadUntil("\r\n.\r\n"), Pause(1000), Send("250 queued\r\n"), ExpectLine()}}));
    const std::jthread requester = RequestStopOnceReceived(server, "\r\n.\r\n", stop, 1);
    const SendRunResult result = Run(server, {"a@x.test", "b@x.test", "c@x.test"}, &stop);

    EXPECT_TRUE(server.Finish());
    EXPECT_EQ(result.outcome, SendRunOutcome::Stopped);
    EXPECT_EQ(result.sent, 1u);
    EXPECT_EQ(report_.events, (Events{"count:", "count:1"}));
    EXPECT_EQ(Occurrences(server.Received(), "Rset\r\n"), 1u);
    EXPECT_TRUE(server.Received().ends_with("\r\n.\r\nQuit\r\n"));
  }
  {
    SCOPED_TRACE("twice, while the mail's data is written to a peer that has stopped reading");
    report_.events.clear();
    UseLargeImage();
    TStopSwitch stop;
    ScriptedServer server(Join({Greeted(), UpToData(), {ReadUntil("Content-Type: image/jpeg"), Pause(500), StaySilent()}}));
    const std::jthread requester = RequestStopOnceReceived(server, "Content-Type: image/jpeg", stop, 2);
    const SendRunResult result = Run(server, {"a@x.test", "b@x.test"}, &stop);

    EXPECT_EQ(result.outcome, SendRunOutcome::Stopped);
    EXPECT_EQ(result.sent, 0u);
    EXPECT_FALSE(result.closeFailed);
    EXPECT_EQ(report_.events, (Events{"count:"}));
    const std::string received = server.Received();
    EXPECT_NE(received.find("Content-Type: image/jpeg"), std::string::npos);
    EXPECT_EQ(received.find("\r\n.\r\n"), std::string::npos);
    EXPECT_EQ(received.find("Quit"), std::string::npos);
  }
}
