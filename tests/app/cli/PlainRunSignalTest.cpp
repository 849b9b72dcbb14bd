// The plain run of `corvane send` (no campaign options), run as a program: stopped by SIGINT,
// SIGTERM or SIGHUP, once and twice (also while the connection is still opening), or killed, while
// it sends a page with a large image; and writing into a pipe whose reader leaves early.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <random>
#include <thread>

#include "support/app/CampaignSupport.h"
#include "support/app/ProgramRun.h"
#include "support/app/SendFixture.h"
#include "app/cli/CampaignCommand.h"
#include "support/LoopbackListener.h"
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

// At a random point of the run (against a server that answers slowly), once: the mail in flight is
// finished, the run ends in order with the true count and the signal's exit status. Twice (while
// the third mail's DATA waits for an answer that never comes): at once. Killed: no staging file is
// left, as none ever had a name.
TEST_F(PlainRun, AStopSignalEndsTheRunInOrderWithTheTrueCount) {
  const struct {
    int signal;
    int exitCode;
    int times;
    std::vector<std::string> server;
  } cases[] = {{SIGINT, ExitInterrupted, 1, {"--delay-ms", "5"}},
               {SIGTERM, ExitTerminated, 1, {"--delay-ms", "5"}},
               {SIGHUP, ExitHungUp, 1, {"--delay-ms", "5"}},
               {SIGINT, ExitInterrupted, 2, {"--stall-at", "3"}},
               {SIGKILL, -1, 1, {"--delay-ms", "5"}}};
  // 4 MB: too large to keep encoded, so every mail stages it anew, and a signal finds one in use.
  WriteFile(folder_ / "big.jpg", ImageBytes(4 << 20, 7));
  WritePage("page.html", {"<html><body><p>hello</p><img src=\"big.jpg\"></body></html>"});
  const unsigned seed = std::random_device()();
  std::mt19937 random(seed);
  for (const auto& c : cases) {
    const int pointMs = c.times == 2 ? 300 : std::uniform_int_distribution<int>(0, 300)(random);
    SCOPED_TRACE(std::to_string(c.signal) + " x" + std::to_string(c.times) + " after " + std::to_string(pointMs) +
                 " ms (seed " + std::to_string(seed) + ")");
    std::vector<std::string> options = c.server;
    options.insert(options.end(), {"--lifetime", "60"});
    CaptureServer server("fault_smtp.py", options);
    RunningProgram run(Args(server.Port()), folder_);
    ASSERT_TRUE(WaitForDelivered(server, 2));
    std::this_thread::sleep_for(std::chrono::milliseconds(pointMs));  // with two, the third mail waits for its DATA reply
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < c.times; ++i) {
      ::kill(run.Pid(), c.signal);
      std::this_thread::sleep_for(50ms);
    }
    const Outcome outcome = run.Wait();

    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_TRUE(TmpDirIsEmpty());
    if (c.signal == SIGKILL) {
      EXPECT_EQ(outcome.signal, SIGKILL);
      continue;
    }
    EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.err;
    EXPECT_TRUE(outcome.err.ends_with("Stopped: the run was interrupted.\n")) << outcome.err;
    const auto delivered = DeliveredCounts(server.Outbox());
    EXPECT_EQ(outcome.out, Summary(delivered.size(), server.Port()));
    EXPECT_LT(delivered.size(), static_cast<std::size_t>(kMails));
    for (const auto& [address, times] : delivered) EXPECT_EQ(times, 1) << address;
    if (c.times == 2) {
      EXPECT_EQ(delivered.size(), 2u);
    }
  }
}

// A server that takes the connection and never greets: a second signal ends the opening at once,
// long before the reply time limit, for the plain run and for a campaign alike.
TEST_F(PlainRun, ASecondSignalEndsAConnectionThatIsStillOpening) {
  const std::vector<std::string> campaignOptions[] = {{}, {"--keep-going", "--retries", "3"}};
  for (const auto& extra : campaignOptions) {
    SCOPED_TRACE(extra.empty() ? "plain" : "campaign");
    const LoopbackListener silent(4);
    std::vector<std::string> args = Args(silent.Port());
    args.insert(args.end(), {"--timeout", "60"});
    args.insert(args.end(), extra.begin(), extra.end());
    RunningProgram run(args, folder_);
    pollfd waiting{silent.Fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&waiting, 1, 30000), 1);  // connected (never accepted): no greeting comes
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < 2; ++i) {
      ::kill(run.Pid(), SIGINT);
      std::this_thread::sleep_for(50ms);
    }
    const Outcome outcome = run.Wait();

    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_EQ(outcome.exitCode, ExitInterrupted) << outcome.err;
    EXPECT_TRUE(outcome.err.ends_with("Stopped: the run was interrupted.\n")) << outcome.err;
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
