// The plain run of `corvane send` (no campaign options), run as a program: stopped by SIGINT,
// SIGTERM or SIGHUP, once and twice, and writing into a pipe whose reader leaves early.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "CampaignSupport.h"
#include "ProgramRun.h"
#include "SendFixture.h"
#include "app/CampaignCommand.h"
#include "support/TestTools.h"

using namespace sendtest;
using namespace campaigntest;
using namespace std::chrono_literals;

namespace {

constexpr int kMails = 200;

class PlainRun : public SendFixture {
protected:
  void SetUp() override {
    SendFixture::SetUp();
    WritePage("page.html", {"<html><body><p>hello</p></body></html>"});
    WriteFile(folder_ / "list.txt", ReaderList(kMails));
  }
  static std::vector<std::string> Args(int port) {
    return {"send", "--list", "list.txt", "--page", "page.html", "--host", "127.0.0.1", "--port", std::to_string(port)};
  }
  // Waits (at most 30 s) until the fault server has taken `mails` mails.
  static bool WaitForDelivered(const CaptureServer& server, std::size_t mails) {
    for (int i = 0; i < 30000; ++i) {
      if (DeliveredCounts(server.Outbox()).size() >= mails) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }
  static std::string Summary(std::size_t sent, int port) {
    return "Sent " + std::to_string(sent) + " of " + std::to_string(kMails) + " mails through 127.0.0.1:" +
           std::to_string(port) + ".\n";
  }
};

// Once: the mail in flight is finished, the run ends in order with the true count and the signal's
// exit status. Twice (while the third mail's DATA waits for an answer that never comes): at once.
TEST_F(PlainRun, AStopSignalEndsTheRunInOrderWithTheTrueCount) {
  const struct {
    int signal;
    int exitCode;
    int times;
    std::vector<std::string> server;
  } cases[] = {{SIGINT, ExitInterrupted, 1, {"--delay-ms", "5"}},
               {SIGTERM, ExitTerminated, 1, {"--delay-ms", "5"}},
               {SIGHUP, ExitHungUp, 1, {"--delay-ms", "5"}},
               {SIGINT, ExitInterrupted, 2, {"--stall-at", "3"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.signal) + " x" + std::to_string(c.times));
    std::vector<std::string> options = c.server;
    options.insert(options.end(), {"--lifetime", "60"});
    CaptureServer server("fault_smtp.py", options);
    RunningProgram run(Args(server.Port()), folder_);
    ASSERT_TRUE(WaitForDelivered(server, 2));
    if (c.times == 2) std::this_thread::sleep_for(300ms);  // the third mail waits for its DATA reply
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < c.times; ++i) {
      ::kill(run.Pid(), c.signal);
      std::this_thread::sleep_for(50ms);
    }
    const Outcome outcome = run.Wait();

    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.err;
    EXPECT_TRUE(outcome.err.ends_with("Stopped: the run was interrupted.\n")) << outcome.err;
    const auto delivered = DeliveredCounts(server.Outbox());
    EXPECT_EQ(outcome.out, Summary(delivered.size(), server.Port()));
    EXPECT_LT(delivered.size(), static_cast<std::size_t>(kMails));
    for (const auto& [address, times] : delivered) EXPECT_EQ(times, 1) << address;
    if (c.times == 2) EXPECT_EQ(delivered.size(), 2u);
    EXPECT_TRUE(TmpDirIsEmpty());
  }
}

// `corvane send ... 2>&1 | head -n 1`: head leaves after the first progress line, every later line
// meets a closed pipe, and yet every mail is sent and the command ends as it would have.
TEST_F(PlainRun, AReaderThatLeavesThePipeEndsNothing) {
  CaptureServer server("fault_smtp.py", {"--delay-ms", "1", "--lifetime", "60"});
  std::string command = "cd '" + folder_.string() + "' && /bin/bash -o pipefail -c \"'" CORVANE_PROGRAM "'";
  for (const std::string& arg : Args(server.Port())) command += " '" + arg + "'";
  command += " 2>&1 | head -n 1\"";
  const testtools::CommandResult result = testtools::RunCommand(command);

  EXPECT_EQ(result.output, "sent 1 of " + std::to_string(kMails) + "\n");
  ASSERT_TRUE(WIFEXITED(result.status));
  EXPECT_EQ(WEXITSTATUS(result.status), 0);  // with pipefail, the command's own status
  EXPECT_EQ(DeliveredCounts(server.Outbox()).size(), static_cast<std::size_t>(kMails));
}

}  // namespace
