// `corvane send` with the campaign options, run as a program: killed with SIGKILL at a random
// point and resumed, stopped with SIGINT or SIGTERM (once, and twice), a journal of another list, a
// second run on a journal in use, a journal edited by hand, the pre-flight checks, a relay list, and
// a keep-going run through aiosmtpd whose journal and parsed mails agree.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "support/app/CampaignSupport.h"
#include "support/app/ProgramRun.h"
#include "support/app/SendFixture.h"
#include "app/cli/CampaignCommand.h"
#include "app/cli/HeadlessCommand.h"
#include "app/delivery/Journal.h"
#include "app/delivery/TransactionEngine.h"

using namespace sendtest;
using namespace campaigntest;
using namespace std::chrono_literals;

namespace {

std::string RelayOf(const CaptureServer& server) { return "127.0.0.1:" + std::to_string(server.Port()); }

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Each line reaches its address once over all the servers.
void ExpectEachLineOnce(int lines, const std::vector<const CaptureServer*>& servers) {
  for (int line = 1; line <= lines; ++line) {
    int got = 0;
    for (const CaptureServer* server : servers) {
      const auto counts = DeliveredCounts(server->Outbox());
      got += counts.contains(Reader(line)) ? counts.at(Reader(line)) : 0;
    }
    EXPECT_EQ(got, 1) << line;
  }
}

class CampaignCommand : public SendFixture {
protected:
  void SetUp() override {
    SendFixture::SetUp();
    WritePage("page.html", {"<html><body><p>hello</p></body></html>"});
  }
  // `corvane send` of list.txt and page.html over `hosts`, with `more`.
  static std::vector<std::string> HostArgs(const std::string& hosts, const std::vector<std::string>& more) {
    std::vector<std::string> args = {"send", "--list", "list.txt", "--page", "page.html", "--host", hosts};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
  static std::vector<std::string> Args(int port, std::vector<std::string> more) {
    more.insert(more.begin(), {"--port", std::to_string(port)});
    return HostArgs("127.0.0.1", more);
  }
  // Runs it over `hosts` to its end.
  Outcome SendOver(const std::string& hosts, const std::vector<std::string>& more = {}) const {
    return RunProgram(HostArgs(hosts, more), folder_);
  }
  // The fault server with `options`, for a minute at most.
  static CaptureServer FaultServer(std::vector<std::string> options = {}) {
    options.insert(options.end(), {"--lifetime", "60"});
    return CaptureServer("fault_smtp.py", options);
  }
  fs::path Journal() const { return folder_ / "journal.csv"; }
  // Waits (at most 30 s) until the journal holds `bytes` bytes.
  bool WaitForJournal(std::uintmax_t bytes) const {
    for (int i = 0; i < 30000; ++i) {
      std::error_code ignored;
      if (fs::exists(Journal()) && fs::file_size(Journal(), ignored) >= bytes) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }
  std::string Summary(int delivered, int mails, int port, const std::string& rest) const {
    return "Sent " + std::to_string(delivered) + " of " + std::to_string(mails) + " mails through 127.0.0.1:" +
           std::to_string(port) + rest;
  }
};

// Killed at a random point, then resumed: every address gets the mail exactly once, but for at
// most one line per connection, which the journal names uncertain (killed between the final "."
// and its reply); with chunking, at most a window of lines per connection (their last chunks out).
TEST_F(CampaignCommand, KilledAtARandomPointAndResumedEveryAddressGetsTheMailOnce) {
  constexpr int kLines = 2000;
  WriteFile(folder_ / "list.txt", ReaderList(kLines));
  const struct {
    std::size_t connections;
    bool chunking;
  } runs[] = {{1, false}, {4, false}, {2, true}};
  for (const auto& [connections, chunking] : runs) {
    fs::remove(Journal());
    CaptureServer server("fault_smtp.py", chunking ? std::vector<std::string>{"--pipelining", "--chunking", "--lifetime", "120"}
                                                   : std::vector<std::string>{"--lifetime", "120"});
    const std::vector<std::string> campaign = {"--keep-going", "--journal", "journal.csv", "--connections",
                                               std::to_string(connections)};
    const unsigned seed = std::random_device()();
    // Full, the journal is about 2 rows of 60 bytes or so per line.
    std::mt19937 random(seed);
    const std::uintmax_t killAt = std::uniform_int_distribution<std::uintmax_t>(200, kLines * 110)(random);
    SCOPED_TRACE(std::to_string(connections) + (chunking ? " chunking" : "") + " connections, seed " + std::to_string(seed) +
                 ", killed at journal size " + std::to_string(killAt));
    {
      RunningProgram first(Args(server.Port(), campaign), folder_);
      WaitForJournal(killAt);
      ::kill(first.Pid(), SIGKILL);
      first.Wait();
    }
    std::vector<std::string> resume = campaign;
    resume.push_back("--resume");
    const Outcome resumed = RunProgram(Args(server.Port(), resume), folder_);
    ASSERT_TRUE(resumed.exitCode == 0 || resumed.exitCode == ExitNotAllDelivered) << resumed.err << resumed.out;

    const auto statuses = FinalStatuses(JournalRows(Journal()));
    const auto delivered = DeliveredCounts(server.Outbox());
    std::vector<int> uncertain;
    for (int line = 1; line <= kLines; ++line) {
      const int count = delivered.contains(Reader(line)) ? delivered.at(Reader(line)) : 0;
      if (statuses.at(line) == "uncertain" || statuses.at(line) == "sending") {
        EXPECT_EQ(statuses.at(line), "uncertain") << "the resumed run names the line cut off in flight";
        uncertain.push_back(line);
        EXPECT_LE(count, 1) << line;
      } else {
        EXPECT_EQ(statuses.at(line), "delivered") << line;
        EXPECT_EQ(count, 1) << line;
      }
    }
    EXPECT_LE(uncertain.size(), connections * (chunking ? TTransactionEngine::kWindow : 1));
    EXPECT_EQ(resumed.exitCode, uncertain.empty() ? 0 : ExitNotAllDelivered);
    EXPECT_NE(resumed.out.find(" settled by the earlier run"), std::string::npos) << resumed.out;
    EXPECT_TRUE(TmpDirIsEmpty());
  }
}

TEST_F(CampaignCommand, AJournalOfAnotherListIsRefused) {
  WriteFile(folder_ / "list.txt", ReaderList(3));
  const CaptureServer server = FaultServer();
  const Outcome first = RunProgram(Args(server.Port(), {"--journal", "journal.csv"}), folder_);
  ASSERT_EQ(first.exitCode, 0) << first.err;
  WriteFile(folder_ / "list.txt", ReaderList(4));
  const Outcome other = RunProgram(Args(server.Port(), {"--journal", "journal.csv", "--resume"}), folder_);
  EXPECT_EQ(other.exitCode, ExitBadInput);
  EXPECT_EQ(other.err, "corvane send: The journal " + Journal().string() +
                           " belongs to another address list, page, subject, sender or attachments: resuming with these would send "
                           "other mails than its run did. Give the same files and settings, or name another journal\n");
  EXPECT_EQ(other.out, "");
  EXPECT_EQ(DeliveredCounts(server.Outbox()).size(), 3u);  // nothing more was sent
}

// While a run goes on, a second one on its journal (a resume of it, or a new run) is refused at
// once, before it connects (nothing listens on port 9), naming the journal and the first run.
TEST_F(CampaignCommand, ASecondRunOnAJournalInUseIsRefusedAtOnce) {
  WriteFile(folder_ / "list.txt", ReaderList(20));
  const CaptureServer server = FaultServer({"--stall-at", "1"});  // the first DATA stays unanswered
  RunningProgram first(Args(server.Port(), {"--keep-going", "--journal", "journal.csv"}), folder_);
  ASSERT_TRUE(WaitForJournal(150));  // locked, and started
  const std::vector<std::vector<std::string>> seconds = {{"--journal", "journal.csv", "--resume"},
                                                         {"--journal", "journal.csv"}};
  for (const auto& more : seconds) {
    const Outcome second = RunProgram(Args(9, more), folder_);
    EXPECT_EQ(second.exitCode, ExitBadInput);
    EXPECT_EQ(second.err, "corvane send: The journal " + Journal().string() + " is in use by another run (process " +
                              std::to_string(first.Pid()) +
                              "): two runs on one journal would send its mails twice. Let that run end, or stop it, "
                              "first\n");
    EXPECT_EQ(second.out, "");
  }
  ::kill(first.Pid(), SIGKILL);
  first.Wait();
}

// A journal with a line's rows removed is refused before anything is sent (a resume of it would
// mail that line again); the untouched journal resumes and sends nothing twice.
TEST_F(CampaignCommand, AJournalEditedByHandIsRefusedAndAnUntouchedOneResumes) {
  WriteFile(folder_ / "list.txt", ReaderList(3));
  const CaptureServer server = FaultServer();
  const Outcome first = RunProgram(Args(server.Port(), {"--journal", "journal.csv"}), folder_);
  ASSERT_EQ(first.exitCode, 0) << first.err;
  const std::string written = CaptureServer::ReadFile(Journal());

  std::string edited;
  std::size_t row = 0, firstRemoved = 0;
  for (std::size_t at = 0; at < written.size(); at = written.find("\r\n", at) + 2) {
    const std::string text = written.substr(at, written.find("\r\n", at) - at);
    ++row;
    if (text.find(",2,") == std::string::npos) {
      edited += text + "\r\n";
    } else if (firstRemoved == 0) {
      firstRemoved = row;
    }
  }
  ASSERT_NE(firstRemoved, 0u);
  WriteFile(Journal(), edited);
  const Outcome refused = RunProgram(Args(9, {"--journal", "journal.csv", "--resume"}), folder_);
  EXPECT_EQ(refused.exitCode, ExitBadInput);
  EXPECT_EQ(refused.err, "corvane send: The journal " + Journal().string() + " is not as its runs wrote it: row " +
                             std::to_string(firstRemoved) +
                             " does not follow the row before it: a row before it was removed, or it was changed. "
                             "Resuming from it could send mails twice or leave some out; start a new journal, with an "
                             "address list of the lines not yet done\n");
  EXPECT_EQ(refused.out, "");

  WriteFile(Journal(), written);
  const Outcome resumed = RunProgram(Args(server.Port(), {"--journal", "journal.csv", "--resume"}), folder_);
  EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
  EXPECT_NE(resumed.out.find("(3 settled by the earlier run)"), std::string::npos) << resumed.out;
  const auto delivered = DeliveredCounts(server.Outbox());
  EXPECT_EQ(delivered.size(), 3u);
  for (const auto& [address, count] : delivered) EXPECT_EQ(count, 1) << address;
}

TEST_F(CampaignCommand, BadCampaignInputExitsWithTwoBeforeConnecting) {
  WriteFile(folder_ / "list.txt", "a@x.test\r\n");
  WritePage("images.html", {R"(<img src="gone.jpg" alt=""> <img src="there.jpg" alt=""> <img src="sub" alt="">)"});
  WriteFile(folder_ / "there.jpg", "jpeg");
  fs::create_directories(folder_ / "dir.gif");
  WritePage("folder.html", {R"(<img src="dir.gif" alt="">)"});
  WriteFile(folder_ / "twice.csv", "email,Email\r\na@x.test,b@x.test\r\n");
  const struct {
    std::vector<std::string> more;
    std::string err;
  } cases[] = {
      {{"--resume"}, "corvane send: --resume needs --journal FILE\n"},
      {{"--rate", "50"}, "corvane send: --rate: '50' is not a rate such as 50/s, 600/min or 3000/h\n"},
      {{"--retries", "-1"}, "corvane send: --retries needs a whole number of at least 0, not '-1'\n"},
      {{"--max-per-connection", "0"}, "corvane send: --max-per-connection needs a whole number of at least 1, not '0'\n"},
      {{"--keep-going=yes"}, "corvane send: --keep-going takes no value\n"},
      {{"--connections", "0"}, "corvane send: --connections needs a whole number of at least 1, not '0'\n"},
      {{"--connections", "33"}, "corvane send: --connections takes 1 to 32, not '33'\n"},
      {{"--keep-going", "--page", "images.html"},
       "corvane send: Cannot read these images the page references:\n  gone.jpg: No such file or directory\n"},
      {{"--keep-going", "--page", "folder.html"},
       "corvane send: Cannot read these images the page references:\n  dir.gif: Is a directory\n"},
      {{"--journal", "journal.csv", "--resume"}, "corvane send: Cannot resume: there is no journal " + Journal().string() + "\n"},
      {{"--keep-going", "--list", "twice.csv", "--list-format", "csv"},
       "corvane send: The list's header names the column 'Email' twice\n"},
  };
  for (const auto& c : cases) {
    const Outcome run = RunProgram(Args(9, c.more), folder_);  // nothing listens on port 9; nothing may connect
    EXPECT_EQ(run.exitCode, ExitBadInput) << c.err;
    EXPECT_TRUE(run.err.starts_with(c.err)) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(fs::exists(Journal())) << c.err;
  }
}

// SIGINT, SIGTERM or SIGHUP once: the mail in flight is finished, QUIT said, the journal complete, the
// summary printed. Twice (SIGINT): the run stops at once, the mail in flight recorded as deferred.
TEST_F(CampaignCommand, AStopSignalFinishesTheMailInFlightAndSummarises) {
  WriteFile(folder_ / "list.txt", ReaderList(200));
  const struct {
    int signal;
    int exitCode;
    int times;
    std::vector<std::string> server;
  } cases[] = {{SIGINT, ExitInterrupted, 1, {"--delay-ms", "5"}},
               {SIGTERM, ExitTerminated, 1, {"--delay-ms", "5"}},
               {SIGHUP, ExitHungUp, 1, {"--delay-ms", "5"}},
               {SIGINT, ExitInterrupted, 2, {"--stall-at", "1"}}};  // the first mail's DATA stays unanswered
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.signal) + " x" + std::to_string(c.times));
    const CaptureServer server = FaultServer(c.server);
    fs::remove(Journal());
    RunningProgram run(Args(server.Port(), {"--keep-going", "--journal", "journal.csv"}), folder_);
    ASSERT_TRUE(WaitForJournal(c.times == 1 ? 1500 : 150));  // some mails delivered, or the run started
    if (c.times == 2) std::this_thread::sleep_for(300ms);    // and waiting for the DATA reply
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < c.times; ++i) {
      ::kill(run.Pid(), c.signal);
      std::this_thread::sleep_for(50ms);
    }
    const Outcome outcome = run.Wait();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.err;
    EXPECT_NE(outcome.err.find("Stopped: the run was interrupted.\n"), std::string::npos) << outcome.err;
    EXPECT_TRUE(outcome.out.starts_with("Sent ")) << outcome.out;
    EXPECT_NE(outcome.out.find(" not tried. Journal: journal.csv\n"), std::string::npos) << outcome.out;

    const auto statuses = FinalStatuses(JournalRows(Journal()));
    const auto delivered = DeliveredCounts(server.Outbox());
    for (const auto& [line, status] : statuses) {
      EXPECT_NE(status, "sending") << line;  // every mail begun was settled
      EXPECT_EQ(status == "delivered", delivered.contains(Reader(line))) << line;
    }
    if (c.times == 2) {
      ASSERT_EQ(statuses.size(), 1u);
      EXPECT_EQ(statuses.begin()->second, "deferred");
    }
    EXPECT_TRUE(TmpDirIsEmpty());
  }
}

// A relay that refuses the connection leaves the lines to the next one, whether the port comes from
// --port or from the relay itself (one without its own takes --port). 127.0.0.3 is loopback too,
// but the server listens on 127.0.0.1 only; nothing listens on port 9.
TEST_F(CampaignCommand, AConnectionFailureMovesToTheNextRelay) {
  WriteFile(folder_ / "list.txt", ReaderList(2));
  const struct {
    const char* name;
    std::string hosts;    // "PORT" stands for the server's port, here and below
    std::string port;     // --port
    std::string refused;  // the start of the refused relay's failure
  } cases[] = {
      {"the same port, another address", "127.0.0.3, 127.0.0.1", "PORT", "Cannot connect to 127.0.0.3:PORT"},
      {"a port of each relay's own", "127.0.0.1:9, [127.0.0.1]:PORT", "9", "Cannot connect to 127.0.0.1:9: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CaptureServer server = FaultServer();
    const auto withPort = [&](std::string text) {
      const std::size_t at = text.find("PORT");
      return at == std::string::npos ? text : text.replace(at, 4, std::to_string(server.Port()));
    };
    const Outcome run = SendOver(withPort(c.hosts), {"--port", withPort(c.port)});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, Summary(2, 2, server.Port(), ": 0 refused, 0 deferred, 0 uncertain.\n"));
    EXPECT_NE(run.err.find(withPort(c.refused)), std::string::npos) << run.err;
    EXPECT_EQ(DeliveredCounts(server.Outbox()).size(), 2u);
  }
}

// The plain run takes a single "host:port" too.
TEST_F(CampaignCommand, ThePlainRunTakesARelaysOwnPort) {
  WriteFile(folder_ / "list.txt", ReaderList(2));
  const CaptureServer server = FaultServer();
  const Outcome plain = SendOver(RelayOf(server));
  EXPECT_EQ(plain.exitCode, 0) << plain.err;
  EXPECT_EQ(DeliveredCounts(server.Outbox()).at(Reader(1)), 1);
}

// With --spread the connections open over the relays in turn: both relays take mails, and every
// line reaches its address once.
TEST_F(CampaignCommand, SpreadConnectionsOpenOverTheRelaysInTurn) {
  constexpr int kLines = 40;
  WriteFile(folder_ / "list.txt", ReaderList(kLines));
  const CaptureServer first = FaultServer();
  const CaptureServer second = FaultServer();
  const Outcome run = SendOver(RelayOf(first) + "," + RelayOf(second), {"--spread", "--connections", "2"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_FALSE(DeliveredCounts(first.Outbox()).empty());
  EXPECT_FALSE(DeliveredCounts(second.Outbox()).empty());
  ExpectEachLineOnce(kLines, {&first, &second});
}

// A relay written host*3 starts three of every four connections (each says QUIT once at the end).
TEST_F(CampaignCommand, ARelaysWeightGivesItThatShareOfTheConnections) {
  // Enough lines that every connection gets one to open for, however the threads are scheduled.
  constexpr int kLines = 1000;
  WriteFile(folder_ / "list.txt", ReaderList(kLines));
  const CaptureServer heavy = FaultServer();
  const CaptureServer light = FaultServer();
  const Outcome run = SendOver(RelayOf(heavy) + "*3, " + RelayOf(light), {"--spread", "--connections", "4"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Occurrences(CaptureServer::ReadFile(heavy.Outbox() / "quit.txt"), "QUIT"), 3u);
  EXPECT_EQ(Occurrences(CaptureServer::ReadFile(light.Outbox() / "quit.txt"), "QUIT"), 1u);
  ExpectEachLineOnce(kLines, {&heavy, &light});
}

TEST_F(CampaignCommand, ABadRelayWeightIsRefusedBeforeAnyConnection) {
  const struct {
    std::string hosts;
    bool spread;
    std::string err;
  } cases[] = {
      {"127.0.0.1*0,127.0.0.2", true, "The relay '127.0.0.1*0' needs a weight of 1 to 100 after its '*', not '0'"},
      {"127.0.0.1,127.0.0.2*two", true, "The relay '127.0.0.2*two' needs a weight of 1 to 100 after its '*', not 'two'"},
      {"127.0.0.1*4294967297,127.0.0.2", true,
       "The relay '127.0.0.1*4294967297' needs a weight of 1 to 100 after its '*', not '4294967297'"},
      {"127.0.0.1*2,127.0.0.2", false, "A relay's weight (host*N) shares out the connections of --spread, which is not set"},
  };
  WriteFile(folder_ / "list.txt", ReaderList(1));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hosts);
    const Outcome run = SendOver(c.hosts, c.spread ? std::vector<std::string>{"--spread"} : std::vector<std::string>{});
    EXPECT_EQ(run.exitCode, ExitBadInput);
    EXPECT_EQ(run.err, "corvane send: " + c.err + "\n");
  }
}

// A relay nobody listens on is set aside after its first refusal: the connection that starts there
// opens on the next relay, and reconnects there while it is set aside. Every line reaches its
// address once; the summary and the journal say which relay took which line.
TEST_F(CampaignCommand, ARefusedRelayIsSetAsideAndTheOthersTakeItsLines) {
  constexpr int kLines = 30;
  WriteFile(folder_ / "list.txt", ReaderList(kLines));
  const CaptureServer first = FaultServer();
  const CaptureServer second = FaultServer();
  const Outcome run = SendOver("127.0.0.1:9," + RelayOf(first) + "," + RelayOf(second),
                               {"--spread", "--connections", "3", "--max-per-connection", "2", "--keep-going", "--journal",
                                "journal.csv"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Occurrences(run.err, "Cannot connect to 127.0.0.1:9: "), 1u) << run.err;
  EXPECT_NE(run.err.find("; set aside for 60 s\n"), std::string::npos) << run.err;
  ExpectEachLineOnce(kLines, {&first, &second});

  for (const CaptureServer* server : {&first, &second}) {
    const std::string line = "\n  " + RelayOf(*server) + ": " + std::to_string(DeliveredCounts(server->Outbox()).size()) +
                             " delivered, 0 refused, 0 deferred, 0 uncertain\n";
    EXPECT_NE(run.out.find(line), std::string::npos) << run.out;
  }
  EXPECT_EQ(run.out.find("127.0.0.1:9"), std::string::npos) << run.out;
  EXPECT_EQ(Occurrences(run.out, "\n  127.0.0.1:"), 2u) << run.out;

  EXPECT_TRUE(CaptureServer::ReadFile(Journal()).starts_with(std::string(RelayJournalHeader) + "\r\n"));
  std::size_t delivered = 0;
  for (const JournalRow& row : JournalRows(Journal())) {
    if (row.status != "delivered") continue;
    ++delivered;
    const CaptureServer& server = DeliveredCounts(first.Outbox()).contains(row.recipients) ? first : second;
    EXPECT_EQ(row.relay, RelayOf(server)) << row.recipients;
  }
  EXPECT_EQ(delivered, static_cast<std::size_t>(kLines));
}

// A journal of a run over one relay has no relay column; a spread run resuming it keeps it so, and
// the journal resumes again after that.
TEST_F(CampaignCommand, AJournalWithoutTheRelayColumnResumesUnderASpreadRun) {
  constexpr int kLines = 6;
  WriteFile(folder_ / "list.txt", ReaderList(kLines));
  const CaptureServer greylisting = FaultServer({"--greylist"});
  const CaptureServer other = FaultServer();
  const Outcome first =
      RunProgram(Args(greylisting.Port(), {"--keep-going", "--retries", "0", "--journal", "journal.csv"}), folder_);
  EXPECT_EQ(first.exitCode, ExitNotAllDelivered) << first.err;
  const std::string before = CaptureServer::ReadFile(Journal());
  ASSERT_TRUE(before.starts_with(std::string(JournalHeader) + "\r\n"));

  const std::vector<std::string> resume = HostArgs(RelayOf(greylisting) + "," + RelayOf(other),
                                                   {"--spread", "--connections", "2", "--keep-going", "--journal",
                                                    "journal.csv", "--resume"});
  const Outcome second = RunProgram(resume, folder_);
  EXPECT_EQ(second.exitCode, 0) << second.err;
  ExpectEachLineOnce(kLines, {&greylisting, &other});
  const std::string after = CaptureServer::ReadFile(Journal());
  EXPECT_TRUE(after.starts_with(before));
  for (const JournalRow& row : JournalRows(Journal())) EXPECT_EQ(row.relay, "");
  const Outcome third = RunProgram(resume, folder_);
  EXPECT_EQ(third.exitCode, 0) << third.err;
  ExpectEachLineOnce(kLines, {&greylisting, &other});
}

// Through aiosmtpd: the journal's delivered rows are the mails it stored, its refused rows carry
// the server's reply, and a line that cannot be an address never reached the server.
TEST_F(CampaignCommand, KeepGoingThroughAiosmtpdJournalAndMailsAgree) {
  WriteFile(folder_ / "cup.jpg", ImageBytes(3000, 5));
  WritePage("page.html", {"<html>", R"(<img src="cup.jpg" alt="">)", "</html>"});
  WriteFile(folder_ / "list.txt", "a@x.test\r\nb@x.test\r\nnot-an-address\r\nc@x.test, b@x.test\r\n");
  StartServer({"b@x.test"});
  const Outcome run = RunProgram(Args(server_->Port(), {"--keep-going", "--journal", "journal.csv"}), folder_);

  EXPECT_EQ(run.exitCode, ExitNotAllDelivered) << run.err;
  EXPECT_EQ(run.out, Summary(1, 4, server_->Port(), ": 3 refused, 0 deferred, 0 uncertain. Journal: journal.csv\n"));
  const auto rows = JournalRows(Journal());
  std::vector<std::string> seen;
  for (const auto& row : rows)
    if (row.status != "sending") seen.push_back(row.line + " " + row.recipients + " " + row.status + " " + row.code + " " + row.enhanced);
  EXPECT_EQ(seen, (std::vector<std::string>{" " " started  ", "1 a@x.test delivered 250 ", "2 b@x.test refused 550 5.1.1",
                                            "3 not-an-address refused  ", "4 c@x.test delivered 250 ",
                                            "4 b@x.test refused 550 5.1.1"}));
  const auto mails = server_->Mails();
  ASSERT_EQ(mails.size(), 2u);
  EXPECT_NE(Envelope(mails[0]).find(R"("rcpt_tos": ["a@x.test"])"), std::string::npos);
  EXPECT_NE(Envelope(mails[1]).find(R"("rcpt_tos": ["c@x.test"])"), std::string::npos);
  const std::string parsed = ParsedMail(mails[1]);
  EXPECT_NE(parsed.find(R"("content_id": "cup.jpg")"), std::string::npos) << parsed;
  EXPECT_NE(parsed.find(R"("length": 3000)"), std::string::npos) << parsed;
  EXPECT_NE(parsed.find("c@x.test, b@x.test"), std::string::npos) << parsed;  // the header names the whole line
  EXPECT_TRUE(TmpDirIsEmpty());
}

// Four connections through aiosmtpd: each line once, the first four lines each on a connection of
// their own, the journal's statuses the server's.
TEST_F(CampaignCommand, SeveralConnectionsDeliverEveryLineOnce) {
  constexpr int kLines = 40;
  WriteFile(folder_ / "list.txt", ReaderList(kLines));
  StartServer({Reader(7)});
  const Outcome run = RunProgram(Args(server_->Port(), {"--keep-going", "--journal", "journal.csv", "--connections", "4"}), folder_);

  EXPECT_EQ(run.exitCode, ExitNotAllDelivered) << run.err;
  EXPECT_EQ(run.out, Summary(kLines - 1, kLines, server_->Port(), ": 1 refused, 0 deferred, 0 uncertain. Journal: journal.csv\n"));
  std::map<std::string, int> received;
  std::set<std::string> ports;
  for (const auto& mail : server_->Mails()) {
    const std::string envelope = Envelope(mail);
    const auto at = envelope.find("\"rcpt_tos\": [\"");
    ++received[envelope.substr(at + 14, envelope.find('"', at + 14) - at - 14)];
    ports.insert(PeerPort(mail));
  }
  EXPECT_EQ(received.size(), static_cast<std::size_t>(kLines - 1));
  for (const auto& [address, count] : received) EXPECT_EQ(count, 1) << address;
  EXPECT_EQ(ports.size(), 4u);
  const auto statuses = FinalStatuses(JournalRows(Journal()));
  for (int line = 1; line <= kLines; ++line) EXPECT_EQ(statuses.at(line), line == 7 ? "refused" : "delivered") << line;
}

// On a terminal the progress line is rewritten in place and ended before the summary's output.
TEST_F(CampaignCommand, OnATerminalOneProgressLineIsRewrittenInPlace) {
  WriteFile(folder_ / "list.txt", ReaderList(3));
  const CaptureServer server = FaultServer();
  const fs::path started = fs::current_path();
  fs::current_path(folder_);
  std::ostringstream out, err;
  const int code = RunHeadlessCommand(Args(server.Port(), {"--keep-going"}), out, err, true);
  fs::current_path(started);

  EXPECT_EQ(code, 0) << err.str();
  EXPECT_TRUE(err.str().starts_with("\rsent ")) << err.str();
  EXPECT_NE(err.str().find("\rsent 3/3, refused 0, deferred 0, "), std::string::npos) << err.str();
  EXPECT_TRUE(err.str().ends_with(" mails/s\x1b[K\n")) << err.str();
  EXPECT_EQ(Occurrences(err.str(), "\n"), 1u);
  EXPECT_EQ(out.str(), Summary(3, 3, server.Port(), ": 0 refused, 0 deferred, 0 uncertain.\n"));
}

TEST_F(CampaignCommand, HelpNamesTheOptionsAndExitStatuses) {
  const Outcome run = RunProgram({"--help"}, folder_);
  for (const char* piece : {"--keep-going", "--retries N", "--max-per-connection N", "--rate R", "--journal FILE",
                            "--resume", "--resend-uncertain", "3 the run finished with lines refused", "130 or 143"})
    EXPECT_NE(run.out.find(piece), std::string::npos) << piece;
}

}  // namespace
