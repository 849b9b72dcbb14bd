/*
 * Runs the send command against the fixture's mail server and checks the exit code, both output
 * streams and the mails that arrived. Most tests start it as a separate program; the terminal test
 * calls RunHeadlessCommand in this process, where it can say that stderr is a terminal. SetUp puts
 * the list and the page into sibling folders, so the relative paths in SendArgs hold only when the
 * command runs in Lists().
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "SendFixture.h"
#include "app/HeadlessCommand.h"

using namespace sendtest;

namespace {

class HeadlessCommand : public SendFixture {
protected:
  void SetUp() override {
    SendFixture::SetUp();
    WriteFile(folder_ / "site" / "cup.jpg", ImageBytes(4000, 3));
    WritePage("site/page.html", {"<html>", R"(<img src="cup.jpg" alt="">)", "</html>"});
    // The empty line in the middle is meant to be skipped and counted: three lines make two mails
    // and "1 blank address line skipped".
    WriteFile(folder_ / "lists" / "list.txt", "a@x.test\r\n\r\nb@x.test\r\n");
  }
  // Call StartServer first, since the port is read from the running server. Extra options go at
  // the end, after a valid --port, so a case such as --port 70000 repeats that option with a bad
  // value.
  std::vector<std::string> SendArgs(std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"send", "--list", "list.txt", "--page", "../site/page.html",
                                     "--host", "127.0.0.1", "--port", std::to_string(server_->Port())};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
  fs::path Lists() const { return folder_ / "lists"; }
};

}  // namespace

// The list is given from the folder the command runs in, the page from another: the page's image
// still resolves against the page's folder.
TEST_F(HeadlessCommand, SendsEveryMailAndSummarises) {
  StartServer();
  const auto run = RunProgram(SendArgs({"--subject", "News", "--from", "Shop <shop@x.test>"}), Lists());

  EXPECT_EQ(run.exitCode, ExitAllSent) << run.err;
  EXPECT_EQ(run.err, "sent 1 of 2\nsent 2 of 2\n");
  EXPECT_EQ(run.out, "Sent 2 of 2 mails through 127.0.0.1:" + std::to_string(server_->Port()) +
                         " (1 blank address line skipped).\n");
  const auto mails = server_->Mails();
  ASSERT_EQ(mails.size(), 2u);
  EXPECT_NE(Envelope(mails[0]).find(R"("mail_from": "shop@x.test")"), std::string::npos);
  const std::string parsed = ParsedMail(mails[1]);
  EXPECT_NE(parsed.find(R"("subject": "News")"), std::string::npos) << parsed;
  EXPECT_NE(parsed.find(R"("content_id": "cup.jpg")"), std::string::npos) << parsed;
  // 4000 is the size SetUp gave cup.jpg, so the image arrived at its full length.
  EXPECT_NE(parsed.find(R"("length": 4000)"), std::string::npos) << parsed;
  EXPECT_TRUE(TmpDirIsEmpty());
}

TEST_F(HeadlessCommand, AFailedMailExitsWithOne) {
  StartServer({"b@x.test"});
  const auto run = RunProgram(SendArgs(), Lists());

  EXPECT_EQ(run.exitCode, ExitRunFailed);
  EXPECT_EQ(run.err, "sent 1 of 2\nFailed: 550 5.1.1 <b@x.test>: Recipient address rejected\n");
  EXPECT_EQ(run.out, "Sent 1 of 2 mails through 127.0.0.1:" + std::to_string(server_->Port()) +
                         " (1 blank address line skipped).\n");
  EXPECT_TRUE(TmpDirIsEmpty());
}

TEST_F(HeadlessCommand, AFailedConnectionExitsWithOneAndTheBareMessage) {
  StartServer();
  // Built before the server is dropped, because SendArgs reads the port from it.
  const auto args = SendArgs();
  server_.reset();  // nothing listens on its port any more
  const auto run = RunProgram(args, Lists());

  EXPECT_EQ(run.exitCode, ExitRunFailed);
  EXPECT_FALSE(run.err.empty());
  // The "Failed: " prefix marks a mail refused during a run, as in the test above; a connection
  // that never opened gives its message alone, yet the summary still follows on stdout.
  EXPECT_FALSE(run.err.starts_with("Failed: ")) << run.err;
  EXPECT_NE(run.out.find("Sent 0 of 2 mails"), std::string::npos) << run.out;
}

TEST_F(HeadlessCommand, BadInputExitsWithTwoBeforeAnythingIsSent) {
  StartServer();
  // Covers mistakes in the command line, a list that does not exist, port values that are out of
  // range or no number, and line breaks that would slip an extra SMTP command or header into the
  // mail. Stdout must stay empty, as the summary belongs to a run that got under way.
  const struct {
    std::vector<std::string> args;
    std::string err;  // what stderr begins with
  } cases[] = {
      {{"send", "--list", "list.txt"}, "corvane send: --page is required\nUsage: corvane send --list FILE"},
      {{"send", "--list", "list.txt", "--page", "../site/page.html", "--colour", "red"},
       "corvane send: unknown argument '--colour'\n"},
      {{"send", "--list", "list.txt", "--page"}, "corvane send: --page needs a value\n"},
      {{"mail"}, "corvane: unknown command 'mail'\n"},
      {{"send", "--list", "none.txt", "--page", "../site/page.html"}, "Cannot open file none.txt\n"},
      {SendArgs({"--port", "70000"}), "'70000' is not a valid port number\n"},
      {SendArgs({"--port=abc"}), "'abc' is not a valid integer value\n"},
      {SendArgs({"--from", "a@b>\r\nRCPT to:<c@x.test"}), "The sender (from) must not contain CR, LF or NUL characters\n"},
      {SendArgs({"--subject", "hi\nBcc: c@x.test"}), "The subject must not contain CR, LF or NUL characters\n"},
  };
  for (const auto& c : cases) {
    const auto run = RunProgram(c.args, Lists());
    EXPECT_EQ(run.exitCode, ExitBadInput) << c.err;
    EXPECT_TRUE(run.err.starts_with(c.err)) << run.err;
    EXPECT_EQ(run.out, "") << c.err;
  }
  EXPECT_TRUE(server_->Mails().empty());
  EXPECT_TRUE(TmpDirIsEmpty());
}

TEST_F(HeadlessCommand, HelpExplainsTheCommand) {
  // Asking for help is a success and prints to stdout, while the usage shown after a mistake goes
  // to stderr with ExitBadInput.
  const auto run = RunProgram({"--help"}, folder_);
  EXPECT_EQ(run.exitCode, ExitAllSent);
  for (const char* piece : {"corvane send --list FILE --page FILE", "--subject TEXT", "default \"hello\"",
                            "--port PORT", "Exit status"})
    EXPECT_NE(run.out.find(piece), std::string::npos) << piece;
}

TEST_F(HeadlessCommand, OnATerminalTheProgressLineIsRewrittenInPlace) {
  StartServer();
  // The command shares this process's working directory, so it is moved for the relative paths to
  // resolve and put back before the checks; a later test would otherwise start in a folder that
  // may be gone.
  const fs::path started = fs::current_path();
  fs::current_path(Lists());
  std::ostringstream out, err;
  const int code = RunHeadlessCommand(SendArgs(), out, err, true);
  fs::current_path(started);

  EXPECT_EQ(code, ExitAllSent) << err.str();
  // On a terminal each progress text starts with CR and overwrites the one before, with a single
  // line feed at the very end; a program run through pipes writes one full line per mail instead.
  EXPECT_EQ(err.str(), "\rsent 1 of 2\rsent 2 of 2\n");
  EXPECT_EQ(server_->Mails().size(), 2u);
}
