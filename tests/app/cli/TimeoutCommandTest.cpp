// `corvane send --timeout` run as a program against a server that trickles its replies or stops
// reading in the middle of a mail: the run fails (exit 1) at the limit, not after the sum of many
// short waits nor after the ten minutes the limits have by default.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/app/ProgramRun.h"
#include "support/app/SendFixture.h"
#include "app/cli/HeadlessCommand.h"

using namespace sendtest;
using namespace std::chrono_literals;

namespace {

class TimeoutCommand : public SendFixture {
protected:
  void SetUp() override {
    SendFixture::SetUp();
    WriteFile(folder_ / "list.txt", "a@x.test\r\n");
    // 12 MB: far more than the socket buffers hold, so a server that stops reading stops the mail.
    WriteFile(folder_ / "big.jpg", "\xff\xd8\xff\xe0" + ImageBytes(12 << 20, 5));
    WritePage("page.html", {"<html><body><p>hello</p><img src=\"big.jpg\"></body></html>"});
  }
};

TEST_F(TimeoutCommand, ATricklingOrStalledServerFailsTheRunAtTheLimit) {
  const struct {
    const char* name;
    std::vector<std::string> server;
    std::string failure;  // the time-out's message, around the server's address
    std::string after;
  } cases[] = {{"a byte every 0.25 s", {"--trickle-ms", "250"}, "Read timed out: no reply from ", " within 3000 ms."},
               {"stops reading during the data", {"--stop-reading-at", "1"}, "Write timed out: ",
                " took no data within 3000 ms."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> options = c.server;
    options.insert(options.end(), {"--lifetime", "30"});
    CaptureServer server("fault_smtp.py", options);
    const std::string address = "127.0.0.1:" + std::to_string(server.Port());
    const auto start = std::chrono::steady_clock::now();
    const Outcome outcome =
        RunProgram({"send", "--list", "list.txt", "--page", "page.html", "--host", "127.0.0.1", "--port",
                    std::to_string(server.Port()), "--inline-images", "html", "--tls", "none", "--timeout", "3"},
                   folder_);

    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
    EXPECT_EQ(outcome.exitCode, ExitRunFailed) << outcome.err;
    EXPECT_NE(outcome.err.find(c.failure + address + c.after), std::string::npos) << outcome.err;
  }
}

}  // namespace
