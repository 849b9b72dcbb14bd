// Runs against a server that offers CHUNKING and PIPELINING (tests/support/fault_smtp.py): every
// mail goes as BDAT chunks of the mail's own bytes (no dot-stuffing), whole mails go out ahead of
// their replies, and each fault a server plays ends with every mail taken at most once, each as
// its own replies say.
#include <gtest/gtest.h>

#include <strings.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/CaptureServer.h"
#include "support/PostfixInstance.h"
#include "support/app/CampaignSupport.h"
#include "support/app/SendFixture.h"
#include "support/app/SmtpCampaign.h"
#include "app/delivery/Campaign.h"
#include "app/input/MemoText.h"
#include "app/input/StopSwitch.h"
#include "smtp/IdSMTP.h"

using namespace sendtest;
using namespace campaigntest;
using namespace std::chrono_literals;

namespace {

// What the client wrote, cut at its commands: a line, or a BDAT chunk with its bytes.
struct WireItem {
  std::string line;   // the command without CR LF
  std::string bytes;  // a chunk's bytes
};

std::vector<WireItem> ParseWire(const std::string& wire) {
  std::vector<WireItem> items;
  std::size_t at = 0;
  while (at < wire.size()) {
    const std::size_t end = wire.find("\r\n", at);
    if (end == std::string::npos) break;
    WireItem item{wire.substr(at, end - at), {}};
    at = end + 2;
    if (item.line.starts_with("BDAT ")) {
      const std::size_t size = std::stoul(item.line.substr(5));
      item.bytes = wire.substr(at, size);
      at += size;
    }
    items.push_back(std::move(item));
  }
  return items;
}

std::string WithoutDate(const std::string& mail) {
  return std::regex_replace(mail, std::regex("Date: [^\r]*\r\n"), "Date: -\r\n");
}

std::string MailFile(const CaptureServer& server, int number) {
  return CaptureServer::ReadFile(server.Outbox() / ("mail-" + std::to_string(number) + ".eml"));
}

// The client leaves without waiting for the reply to its Quit: the server may still be reading it.
void AwaitQuit(const CaptureServer& server) {
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (!fs::exists(server.Outbox() / "quit.txt") && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(10ms);
}

int DeliveredTimes(const std::map<std::string, int>& delivered, const std::string& address) {
  const auto found = delivered.find(address);
  return found == delivered.end() ? 0 : found->second;
}

// The mail without the header fields an MTA adds or sets on its way: Received, Message-ID, Date.
std::string WithoutTransitFields(const std::string& mail) {
  const std::size_t bodyAt = mail.find("\r\n\r\n");
  std::string kept;
  bool dropping = false;
  for (std::size_t at = 0; at < bodyAt;) {
    const std::size_t end = mail.find("\r\n", at);
    const std::string line = mail.substr(at, end - at);
    at = end + 2;
    const bool continuation = line.starts_with(" ") || line.starts_with("\t");
    if (!continuation) {
      const std::string name = line.substr(0, line.find(':'));
      dropping = strcasecmp(name.c_str(), "Received") == 0 || strcasecmp(name.c_str(), "Message-ID") == 0 ||
                 strcasecmp(name.c_str(), "Date") == 0;
    }
    if (!dropping) kept += line + "\r\n";
  }
  return kept + mail.substr(bodyAt);
}

// The address of the mail's To field.
std::string ToField(const std::string& mail) {
  const std::size_t at = mail.find("\r\nTo: ");
  if (at == std::string::npos) return {};
  return mail.substr(at + 6, mail.find("\r\n", at + 6) - at - 6);
}

// Waits until the server has taken `count` mails in all, at most 30 s.
bool AwaitMails(const CaptureServer& server, int count) {
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < until) {
    int taken = 0;
    for (const auto& [address, times] : DeliveredCounts(server.Outbox())) taken += times;
    if (taken >= count) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// A page whose lines begin with ".", which DATA would send with a second "." in front.
const std::vector<std::string> kDottedPage = {
    "<html><body>", ".dot at the start of a line", "<p>text</p>", ".", "..two", "</body></html>"};

class ChunkedRun : public SendRunFixture {
protected:
  void SetUp() override {
    SendRunFixture::SetUp();
    smtp_.ReadTimeout = 5000;
  }
  // The plain run against the fault server with `faults` on top of PIPELINING and CHUNKING.
  SendRunResult RunAgainst(const CaptureServer& server, const std::vector<std::string>& lines,
                           const std::vector<std::string>& page = kDottedPage) {
    input_.portText = std::to_string(server.Port());
    return Run(lines, page);
  }
  static std::vector<std::string> Faults(std::vector<std::string> more) {
    std::vector<std::string> faults = {"--pipelining", "--chunking", "--lifetime", "60"};
    faults.insert(faults.end(), more.begin(), more.end());
    return faults;
  }
};

// Each mail is Rset, Mail from, its RCPTs and BDAT chunks of at most the chunk size, the last one
// "BDAT n LAST"; the chunks joined are the mail exactly as the writer made it, the lines that begin
// with "." left as they are; and the server keeps the very mail that DATA gives it.
TEST_F(ChunkedRun, MailsGoAsChunksOfTheirOwnBytesAndArriveAsTheDataFormDoes) {
  const std::vector<std::string> lines = {"a@x.test", "", "b@x.test, c@x.test", "d@x.test"};
  CaptureServer chunked("fault_smtp.py", Faults({"--wire"}));
  smtp_.ChunkSize = 300;
  const SendRunResult result = RunAgainst(chunked, lines);
  ASSERT_EQ(result.outcome, SendRunOutcome::AllSent) << testing::PrintToString(report_.events);
  EXPECT_EQ(result.sent, 3u);

  AwaitQuit(chunked);
  const std::vector<WireItem> wire = ParseWire(CaptureServer::ReadFile(chunked.Outbox() / "wire.txt"));
  std::vector<std::string> mails(1);
  std::vector<std::string> commands;
  for (const WireItem& item : wire) {
    if (!item.line.starts_with("BDAT ")) {
      commands.push_back(item.line.starts_with("ehlo ") ? "ehlo" : item.line);
      continue;
    }
    EXPECT_FALSE(item.bytes.empty()) << item.line;
    EXPECT_LE(item.bytes.size(), 300u);
    mails.back() += item.bytes;
    if (item.line.ends_with(" LAST")) {
      commands.push_back("BDAT LAST");
      mails.emplace_back();
    } else {
      EXPECT_EQ(item.bytes.size(), 300u) << "a chunk short of the size before the last one";
    }
  }
  mails.pop_back();
  const std::vector<std::string> expected = {
      "ehlo", "Rset", "Mail from:<corvane@localhost>", "RCPT to:<a@x.test>", "BDAT LAST",
      "Rset", "Mail from:<corvane@localhost>", "RCPT to:<b@x.test>", "RCPT to:<c@x.test>", "BDAT LAST",
      "Rset", "Mail from:<corvane@localhost>", "RCPT to:<d@x.test>", "BDAT LAST", "Quit"};
  EXPECT_EQ(commands, expected);
  ASSERT_EQ(mails.size(), 3u);
  for (int number = 1; number <= 3; ++number) {
    const std::string& mail = mails[number - 1];
    EXPECT_EQ(mail, MailFile(chunked, number));
    EXPECT_NE(mail.find("\r\n.dot at the start of a line\r\n"), std::string::npos);
    EXPECT_NE(mail.find("\r\n.\r\n..two\r\n"), std::string::npos);
  }

  CaptureServer data("fault_smtp.py", Faults({}));
  smtp_.UseChunking = false;
  EXPECT_EQ(RunAgainst(data, lines).sent, 3u);
  for (int number = 1; number <= 3; ++number)
    EXPECT_EQ(WithoutDate(MailFile(chunked, number)), WithoutDate(MailFile(data, number))) << number;
}

// Through a real MTA: Postfix takes the mails in BDAT chunks and relays them to the fault server,
// which keeps them. Every mail arrives once and is, but for the fields Postfix adds or sets (its
// Received, a Message-ID, the Date), byte for byte the mail the same run makes through Postfix's
// DATA-only listener.
TEST_F(ChunkedRun, ThroughPostfixEveryMailArrivesAsItsDataFormArrives) {
  if (!PostfixInstance::Available()) GTEST_SKIP() << "needs root and Postfix";
  CaptureServer relay("fault_smtp.py", {"--lifetime", "90"});
  const PostfixInstance postfix("127.0.0.1:" + std::to_string(relay.Port()));
  ASSERT_TRUE(postfix.Ready());
  constexpr int kMails = 20;
  std::vector<std::string> lines;
  for (int reader = 1; reader <= kMails; ++reader) lines.push_back(Reader(reader));

  input_.portText = std::to_string(postfix.Port());
  smtp_.ChunkSize = 1000;
  ASSERT_EQ(Run(lines, kDottedPage).sent, std::size_t{kMails}) << testing::PrintToString(report_.events);
  ASSERT_TRUE(AwaitMails(relay, kMails));
  input_.portText = std::to_string(postfix.Port() + 1);
  ASSERT_EQ(Run(lines, kDottedPage).sent, std::size_t{kMails}) << testing::PrintToString(report_.events);
  ASSERT_TRUE(AwaitMails(relay, 2 * kMails));

  const std::string log = CaptureServer::ReadFile(postfix.Log());
  EXPECT_NE(log.find(" bdat=" + std::to_string(kMails) + " "), std::string::npos) << "no chunked session in the log";
  std::map<std::string, std::vector<std::string>> arrived;  // by recipient: the chunked run's, then the DATA run's
  for (int number = 1; number <= 2 * kMails; ++number) {
    const std::string mail = MailFile(relay, number);
    arrived[ToField(mail)].push_back(WithoutTransitFields(mail));
  }
  for (const auto& [address, mails] : DeliveredCounts(relay.Outbox())) EXPECT_EQ(mails, 2) << address;
  ASSERT_EQ(arrived.size(), std::size_t{kMails});
  for (const auto& [address, mails] : arrived) {
    ASSERT_EQ(mails.size(), 2u) << address;
    EXPECT_EQ(mails[0], mails[1]) << address;
    EXPECT_NE(mails[0].find("\r\n.dot at the start of a line\r\n"), std::string::npos) << address;
  }
}

// The plain run ends at the first refusal as it does with DATA, and shows it; the mails that had
// gone out whole behind the refused one are settled by their own replies and counted. Whatever
// the fault, the server takes every mail at most once, and exactly the ones the run counts.
TEST_F(ChunkedRun, AFaultEndsThePlainRunAndEveryMailIsTakenAtMostOnce) {
  const struct {
    const char* name;
    std::vector<std::string> faults;
    std::size_t sent;
    std::size_t failedLine;
    std::string failure;
    std::vector<int> taken;  // readers the server took, once each
  } cases[] = {
      {"a refused RCPT", {"--refuse", Reader(2)}, 3, 1, "Failed: 550 5.1.1 <" + Reader(2) + ">: Recipient address rejected",
       {1, 3, 4}},
      {"a refused chunk", {"--refuse-chunk", "2"}, 3, 1, "Failed: 554 5.6.0 message content rejected", {1, 3, 4}},
      {"421 at the second mail", {"--busy-at", "2"}, 1, 1, "Failed: 421 4.7.0 too many messages, closing", {1}},
      {"a drop after the second mail's last chunk", {"--drop-after-dot", "2"}, 1, 1, "", {1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureServer server("fault_smtp.py", Faults(c.faults));
    report_.events.clear();
    const SendRunResult result = RunAgainst(server, {Reader(1), Reader(2), Reader(3), Reader(4)});
    EXPECT_EQ(result.outcome, SendRunOutcome::SendFailed);
    EXPECT_EQ(result.sent, c.sent);
    EXPECT_EQ(result.failedLine, c.failedLine);
    ASSERT_FALSE(report_.events.empty());
    if (!c.failure.empty()) {
      EXPECT_EQ(report_.events.back(), "failure:" + c.failure);
    }
    const auto delivered = DeliveredCounts(server.Outbox());
    for (int reader = 1; reader <= 4; ++reader) {
      const bool taken = std::find(c.taken.begin(), c.taken.end(), reader) != c.taken.end();
      EXPECT_EQ(DeliveredTimes(delivered, Reader(reader)), taken ? 1 : 0) << reader;
    }
    EXPECT_FALSE(smtp_.Binding().HandleAllocated());
  }
}

// A stop asked for while mails are out ends the run after them: each is read and counted, none
// more is written, and the run says Quit.
TEST_F(ChunkedRun, AStopEndsThePlainRunAfterTheMailsInFlight) {
  constexpr int kLines = 40;
  CaptureServer server("fault_smtp.py", Faults({"--hold-at", "2"}));
  std::vector<std::string> lines;
  for (int reader = 1; reader <= kLines; ++reader) lines.push_back(Reader(reader));
  input_.host = "127.0.0.1";
  input_.portText = std::to_string(server.Port());
  input_.pageFolder = folder_.string();
  for (const auto& line : lines) input_.addressLines.Add(line);
  input_.pageLines = MemoLines("<p>hi</p>\r\n");
  TStopSwitch stop;
  std::thread stopper([&] {
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!fs::exists(server.Outbox() / "holding") && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(5ms);
    stop.Request(TStopSwitch::Cause::Interrupt);
    WriteFile(server.Outbox() / "release", "");
  });
  const SendRunResult result = RunSend(smtp_, extensions_, input_, report_, &stop);
  stopper.join();
  AwaitQuit(server);

  EXPECT_EQ(result.outcome, SendRunOutcome::Stopped);
  EXPECT_GT(result.sent, 2u);
  EXPECT_LT(result.sent, std::size_t{kLines});
  const auto delivered = DeliveredCounts(server.Outbox());
  for (int reader = 1; reader <= kLines; ++reader)
    EXPECT_EQ(DeliveredTimes(delivered, Reader(reader)), reader <= static_cast<int>(result.sent) ? 1 : 0) << reader;
  EXPECT_TRUE(fs::exists(server.Outbox() / "quit.txt"));
}

// A campaign against every fault at once: addresses refused, every address greylisted once, 421 at
// one mail, a refused chunk, the connection dropped after a mail's last chunk. No address gets the
// mail twice; a line the journal calls delivered got it once, refused or deferred never; and only
// the lines whose last chunk was out when the connection dropped are uncertain.
TEST_F(ChunkedRun, ACampaignDeliversEachLineAtMostOnceThroughEveryFault) {
  constexpr int kLines = 200;
  CaptureServer server("fault_smtp.py", Faults({"--refuse", Reader(3), "--refuse", Reader(7), "--greylist",
                                                "--busy-at", "50", "--refuse-chunk", "80", "--drop-after-dot", "100"}));
  SmtpCampaign campaign(server.Port(), kLines, ".hello\r\n<p>hello</p>\r\n");
  campaign.KeepGoingQuickly();
  const fs::path journalPath = folder_ / "journal.csv";
  const TCampaignResult result = campaign.Run(journalPath);

  EXPECT_EQ(result.end, TCampaignEnd::Finished) << result.failure;
  EXPECT_EQ(result.counts.mails, std::size_t{kLines});
  EXPECT_EQ(result.counts.refused, 3u);
  EXPECT_GE(result.counts.uncertain, 1u);
  EXPECT_LE(result.counts.uncertain, TTransactionEngine::kWindow);
  EXPECT_EQ(result.counts.deferred, 0u);
  EXPECT_EQ(result.counts.delivered + result.counts.refused + result.counts.uncertain, std::size_t{kLines});

  const auto statuses = FinalStatuses(JournalRows(journalPath));
  const auto delivered = DeliveredCounts(server.Outbox());
  for (int line = 1; line <= kLines; ++line) {
    const std::string& status = statuses.at(line);
    const int times = DeliveredTimes(delivered, Reader(line));
    if (status == "delivered") EXPECT_EQ(times, 1) << line;
    else if (status == "uncertain") EXPECT_LE(times, 1) << line;
    else EXPECT_EQ(times, 0) << line << " " << status;
  }
  EXPECT_EQ(statuses.at(3), "refused");
  EXPECT_EQ(statuses.at(7), "refused");
}

// Each mail ahead of its turn goes from its own line's envelope sender (a signed bounce address
// in use): on the wire every Mail from names the line its RCPT names, across several windows.
TEST_F(ChunkedRun, EachMailAheadGoesFromItsOwnLinesSender) {
  constexpr int kLines = 40;
  CaptureServer server("fault_smtp.py", Faults({"--wire"}));
  SmtpCampaign campaign(server.Port(), kLines, "<p>hello</p>\r\n");
  campaign.settings.envelopeSender = [](std::size_t index) { return "bounce+" + std::to_string(index + 1) + "@x.test"; };
  const TCampaignResult result = campaign.Run();
  ASSERT_EQ(result.counts.delivered, std::size_t{kLines}) << result.failure;

  AwaitQuit(server);
  std::vector<std::string> pairs;
  std::string from;
  for (const WireItem& item : ParseWire(CaptureServer::ReadFile(server.Outbox() / "wire.txt"))) {
    if (item.line.starts_with("Mail from:")) from = item.line;
    if (item.line.starts_with("RCPT to:")) pairs.push_back(from + " " + item.line);
  }
  ASSERT_EQ(pairs.size(), std::size_t{kLines});
  for (int line = 1; line <= kLines; ++line)
    EXPECT_EQ(pairs[line - 1], "Mail from:<bounce+" + std::to_string(line) + "@x.test> RCPT to:<" + Reader(line) + ">");
}

}  // namespace
