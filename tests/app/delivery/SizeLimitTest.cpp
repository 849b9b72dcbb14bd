// A server that announces a size limit (SIZE) never receives a mail over it: the mail is measured
// before its Mail from, and the run stops with both sizes named instead of pushing the data out
// to be refused. The commands on the wire are those of a server without the limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/app/SendFixture.h"
#include "app/delivery/SendRun.h"
#include "support/ScriptedServer.h"

using namespace sendtest;
using namespace scripted;

namespace {

using Script = std::vector<Step>;

// The greeting and an EHLO reply with these extension lines, then the rest of the script.
Script Greeted(const std::string& extensions, const Script& rest) {
  Script script = {Send("220 size.test ESMTP\r\n"), ExpectLine(), Send("250-size.test\r\n" + extensions)};
  script.insert(script.end(), rest.begin(), rest.end());
  return script;
}

class SizeLimitRun : public SendRunFixture {
protected:
  void SetUp() override {
    SendRunFixture::SetUp();
    smtp_.ReadTimeout = 5000;
  }
  SendRunResult Run(const Script& script, const std::vector<std::string>& lines, const std::vector<std::string>& page,
                    std::string& received) {
    ScriptedServer server(script);
    input_.portText = std::to_string(server.Port());
    const SendRunResult result = SendRunFixture::Run(lines, page);
    server.Finish();
    received = server.Received();
    return result;
  }
  std::string LastFailure() const { return report_.events.empty() ? "" : report_.events.back(); }
};

const std::string kBigText(200000, 'x');

}  // namespace

// Over the limit, the first mail stops the run before any command of its transaction; the failure
// names the mail's size and the limit. The same page under a limit it fits goes as ever.
TEST_F(SizeLimitRun, AMailOverTheLimitStopsThePlainRunBeforeItsMailFrom) {
  std::string received;
  const SendRunResult result =
      Run(Greeted("250 SIZE 150000\r\n", {StaySilent()}), {"a@x.test"}, {"<p>" + kBigText + "</p>"}, received);
  EXPECT_EQ(result.outcome, SendRunOutcome::SendFailed);
  EXPECT_EQ(result.sent, 0u);
  EXPECT_EQ(result.failedLineText, "a@x.test");
  EXPECT_EQ(received.find("Mail from"), std::string::npos) << received;
  EXPECT_EQ(received.find("Rset"), std::string::npos) << received;
  EXPECT_EQ(received.find(kBigText), std::string::npos);
  EXPECT_TRUE(received.ends_with("Quit\r\n")) << received;
  EXPECT_TRUE(LastFailure().starts_with("failure:Failed: The mail is ")) << LastFailure();
  EXPECT_NE(LastFailure().find(" bytes, more than the 150000 bytes the server takes (its SIZE limit); it was not sent"),
            std::string::npos)
      << LastFailure();
}

// A limit the mail fits in, SIZE without a figure and SIZE 0 change nothing: the commands carry no
// SIZE= parameter and the mail goes.
TEST_F(SizeLimitRun, AMailWithinTheLimitGoesWithTheUsualCommands) {
  for (const std::string extension : {"250 SIZE 1000000\r\n", "250 SIZE\r\n", "250 SIZE 0\r\n"}) {
    SCOPED_TRACE(extension);
    std::string received;
    const Script script = Greeted(extension, {ExpectLine(), Send("250 reset\r\n"), ExpectLine(), Send("250 ok\r\n"),
                                              ExpectLine(), Send("250 ok\r\n"), ExpectLine(), Send("354 go\r\n"),
                                              ReadUntil("\r\n.\r\n"), Send("250 queued\r\n"), StaySilent()});
    report_.events.clear();
    const SendRunResult result = Run(script, {"a@x.test"}, {"<p>" + kBigText + "</p>"}, received);
    EXPECT_EQ(result.outcome, SendRunOutcome::AllSent) << testing::PrintToString(report_.events);
    EXPECT_NE(received.find("Mail from:<corvane@localhost>\r\nRCPT to:<a@x.test>\r\n"), std::string::npos) << received;
    EXPECT_EQ(received.find("SIZE="), std::string::npos);
  }
}

// Under PIPELINING the second mail's commands went out behind the first mail's "." before its size
// was known to matter: their replies are read, and the connection is dropped rather than the big
// mail written (a "." would deliver an empty mail to the recipient the server accepted).
TEST_F(SizeLimitRun, AGroupAlreadyOutForABigMailEndsWithoutItsData) {
  input_.mail.listFormat = ListFormat::Csv;
  const std::string accepted = "250 reset\r\n250 sender ok\r\n250 rcpt ok\r\n354 go\r\n";
  const Script script = Greeted("250-PIPELINING\r\n250 SIZE 150000\r\n",
                                {ReadUntil("Data\r\n"), Send(accepted), ReadUntil("\r\n.\r\n"), ReadUntil("Data\r\n"),
                                 Send("250 queued\r\n" + accepted), StaySilent()});
  std::string received;
  const SendRunResult result =
      Run(script, {"email,note", "a@x.test,short", "b@x.test," + kBigText}, {"<p>{{note}}</p>"}, received);
  EXPECT_EQ(result.outcome, SendRunOutcome::SendFailed);
  EXPECT_EQ(result.sent, 1u);
  EXPECT_EQ(result.failedLineText, "b@x.test");
  EXPECT_EQ(received.find(kBigText), std::string::npos);
  EXPECT_TRUE(received.ends_with("Data\r\n")) << received.substr(received.size() - 60);
  EXPECT_NE(LastFailure().find("more than the 150000 bytes the server takes"), std::string::npos) << LastFailure();
}

// Over CHUNKING the mails go whole ahead of their turn; a big one stays out of that window and is
// refused at its turn unwritten, after the mail before it was delivered. Nothing behind it goes.
TEST_F(SizeLimitRun, ABigMailStaysOutOfTheChunkedWindow) {
  input_.mail.listFormat = ListFormat::Csv;
  const Script script = Greeted("250-PIPELINING\r\n250-CHUNKING\r\n250 SIZE 150000\r\n",
                                {ReadUntil(" LAST\r\n"), Send("250 reset\r\n250 sender ok\r\n250 rcpt ok\r\n250 taken\r\n"),
                                 StaySilent()});
  std::string received;
  const SendRunResult result = Run(script, {"email,note", "a@x.test,short", "b@x.test," + kBigText, "c@x.test,short"},
                                   {"<p>{{note}}</p>"}, received);
  EXPECT_EQ(result.outcome, SendRunOutcome::SendFailed) << testing::PrintToString(report_.events);
  EXPECT_EQ(result.sent, 1u);
  EXPECT_EQ(result.failedLineText, "b@x.test");
  EXPECT_EQ(received.find(kBigText), std::string::npos);
  EXPECT_EQ(received.find("b@x.test"), std::string::npos) << received;
  EXPECT_EQ(received.find("c@x.test"), std::string::npos) << received;
  EXPECT_TRUE(received.ends_with("Quit\r\n")) << received.substr(received.size() - 60);
  EXPECT_NE(LastFailure().find("more than the 150000 bytes the server takes"), std::string::npos) << LastFailure();
}
