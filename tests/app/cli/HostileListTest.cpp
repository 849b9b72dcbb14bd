// List lines written to smuggle parameters or extra addresses into RCPT, through every kind of run
// (plain, campaign, going on past refusals, several connections, a CSV list): none reaches the
// wire, as the server's raw record of the commands shows, and each is refused as no mail address.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "app/cli/ExitCodes.h"
#include "support/app/ProgramRun.h"
#include "support/app/SendFixture.h"

using namespace sendtest;

namespace {

const std::vector<std::string> kHostileLines = {
    "v@example.test> NOTIFY=SUCCESS ORCPT=rfc822;spy@evil.test",
    "x@example.test SIZE=1",
    "a@b@evil.test",
    "<@evil.test:v@example.test>",
};

struct RunKind {
  std::string name;
  std::vector<std::string> options;
  bool csv = false;
  bool goesOn = false;  // records the line as refused and sends the rest
};

class HostileList : public SendFixture, public ::testing::WithParamInterface<RunKind> {
protected:
  void SetUp() override {
    SendFixture::SetUp();
    WritePage("page.html", {"<html><body><p>hello</p></body></html>"});
  }
  void WriteList(const std::string& hostile, bool csv) {
    const std::vector<std::string> lines = {"first@example.test", hostile, "last@example.test"};
    std::string text = csv ? "email,name\r\n" : "";
    for (const std::string& line : lines) text += csv ? "\"" + line + "\",Reader\r\n" : line + "\r\n";
    WriteFile(folder_ / "list.txt", text);
  }
};

// Every RCPT the client wrote, each a whole command line.
std::vector<std::string> RcptLines(const std::string& wire) {
  std::vector<std::string> lines;
  std::istringstream stream(wire);
  for (std::string line; std::getline(stream, line);)
    if (line.rfind("RCPT", 0) == 0) lines.push_back(line);
  return lines;
}

TEST_P(HostileList, NoLineAddsToTheCommandsAndEachIsRefused) {
  const RunKind& kind = GetParam();
  for (const std::string& hostile : kHostileLines) {
    SCOPED_TRACE(hostile);
    WriteList(hostile, kind.csv);
    CaptureOptions options;
    options.wireLog = true;
    StartServer(options);
    std::vector<std::string> args = {"send", "--list", "list.txt", "--page", "page.html", "--host", "127.0.0.1",
                                     "--port", std::to_string(server_->Port())};
    if (kind.csv) args.insert(args.end(), {"--list-format", "csv"});
    args.insert(args.end(), kind.options.begin(), kind.options.end());
    const Outcome run = RunProgram(args, folder_);
    RestoreTmpDir();

    const std::string wire = server_->WireFromClient();
    for (const std::string& line : RcptLines(wire))
      EXPECT_TRUE(std::regex_match(line, std::regex(R"(RCPT to:<(first|last)@example\.test>\r)"))) << line;
    EXPECT_EQ(run.exitCode, kind.goesOn ? ExitNotAllDelivered : ExitRunFailed) << run.err;
    if (!kind.goesOn) {
      EXPECT_NE(run.err.find("is not a mail address"), std::string::npos) << run.err;
    }
    EXPECT_EQ(server_->Mails().size(), kind.goesOn ? 2u : 1u) << run.err;
    server_.reset();
  }
}

INSTANTIATE_TEST_SUITE_P(EveryRunKind, HostileList,
                         ::testing::Values(RunKind{"plain", {}},
                                           RunKind{"campaign", {"--connections", "1"}},
                                           RunKind{"keepGoing", {"--keep-going"}, false, true},
                                           RunKind{"connections", {"--connections", "3", "--keep-going"}, false, true},
                                           RunKind{"plainCsv", {}, true},
                                           RunKind{"keepGoingCsv", {"--keep-going"}, true, true}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
