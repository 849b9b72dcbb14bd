// `corvane bounces --maildir` run as a program over a Maildir of reports to a campaign that
// `corvane send` sent to aiosmtpd with signed bounce addresses; the next campaign with the same
// store skips exactly the bounced and unsubscribed addresses, and the mail that was not Corvane's stays as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <thread>

#include "support/app/ProgramRun.h"
#include "support/app/SendFixture.h"
#include "support/MaildirFolder.h"
#include "support/TestTools.h"
#include "app/cli/ExitCodes.h"

using namespace sendtest;

namespace {

// Takes the text up to the next double quote, so it expects exactly one space after the colon and
// a value without escaped quotes. A missing name, or a value that is not a string, gives the empty
// string. The name goes into the pattern unescaped and must hold no regex characters.
std::string JsonString(const std::string& json, const std::string& name) {
  std::smatch m;
  std::regex_search(json, m, std::regex("\"" + name + "\": \"([^\"]*)\""));
  return m.empty() ? "" : m[1].str();
}

// Reads only the first recipient of the envelope, which is enough here because each line of
// list.txt holds a single address.
std::string Rcpt(const std::string& json) {
  std::smatch m;
  std::regex_search(json, m, std::regex("\"rcpt_tos\": \\[\"([^\"]*)\""));
  return m.empty() ? "" : m[1].str();
}

// A delivery report as an MTA writes it, to the mail's MAIL FROM.
std::string Report(const std::string& bounceAddress, const std::string& recipient, const std::string& action,
                   const std::string& status, int serial) {
  // The bounce address and the recipient are separate arguments, so a test can pair a recipient
  // with an address that was never issued for it. The serial keeps the Message-IDs apart.
  return "Return-Path: <>\nDelivered-To: " + bounceAddress + "\nFrom: MAILER-DAEMON@mx.test\nTo: " + bounceAddress +
         "\nSubject: Undelivered Mail\nMessage-ID: <report-" + std::to_string(serial) +
         "@mx.test>\nMIME-Version: 1.0\nContent-Type: multipart/report; report-type=delivery-status; boundary=B\n\n"
         "--B\nContent-Type: text/plain\n\nNot delivered.\n\n--B\nContent-Type: message/delivery-status\n\n"
         "Reporting-MTA: dns; mx.test\n\nFinal-Recipient: rfc822; " + recipient + "\nAction: " + action +
         "\nStatus: " + status + "\n\n--B--\n";
}

// Both commands run in folder_ and name the same store.sqlite; through it a decision made by
// Bounces reaches the next Send.
class BouncesRun : public SendFixture {
protected:
  void SetUp() override {
    SendFixture::SetUp();
    WritePage("page.html", {"<html><body><p>hello</p></body></html>"});
    WriteFile(folder_ / "list.txt", "a@x.test\nb@x.test\nc@x.test\n");
    MakeMaildir(folder_ / "Maildir");
  }
  // Reads the port from server_, so StartServer must have run before.
  Outcome Send(std::vector<std::string> more) {
    std::vector<std::string> args = {"send",   "--list", "list.txt", "--page", "page.html", "--host", "127.0.0.1",
                                     "--port", std::to_string(server_->Port()), "--store", "store.sqlite"};
    args.insert(args.end(), more.begin(), more.end());
    return RunProgram(args, folder_);
  }
  Outcome Bounces(std::vector<std::string> more) {
    std::vector<std::string> args = {"bounces", "--maildir", "Maildir", "--store", "store.sqlite"};
    args.insert(args.end(), more.begin(), more.end());
    return RunProgram(args, folder_);
  }
  // Directory iteration has no fixed order; sorting lets the result be compared with a literal
  // list. A folder that does not exist throws.
  std::vector<std::string> Names(const std::string& sub) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_ / "Maildir" / sub)) names.push_back(entry.path().filename());
    std::ranges::sort(names);
    return names;
  }
};

// The messages are numbered by file name: 1 is a hard bounce of a, 2 a delay of b, 3 private mail,
// 4 a report under a foreign tag, 5 a valid request to leave from c, 6 the same token sent by b.
TEST_F(BouncesRun, BouncedAddressesAreSkippedByTheNextCampaignAndOtherMailIsUntouched) {
  StartServer();
  ASSERT_EQ(Send({"--bounce-address", "bounces@example.net", "--list-unsubscribe", "mailto:leave@example.net"}).exitCode, 0);
  std::map<std::string, std::string> mailFromOf, unsubscribeOf;
  for (const fs::path& mail : server_->Mails()) {
    const std::string json = Envelope(mail);
    mailFromOf[Rcpt(json)] = JsonString(json, "mail_from");
    std::smatch m;
    const std::string text = CaptureServer::ReadFile(mail);
    // The `\s*` also spans a line break, so a header folded right after its colon still matches.
    std::regex_search(text, m, std::regex("List-Unsubscribe:\\s*<mailto:leave@example.net\\?subject=unsubscribe%20(u\\.[a-z2-7]{16})>"));
    unsubscribeOf[Rcpt(json)] = m.empty() ? "" : m[1].str();
  }
  // operator[] makes an empty entry for an unknown key, so this one check covers both a mail that
  // never arrived and a token that was not found. Without a token, messages 5 and 6 would test
  // nothing.
  ASSERT_NE(unsubscribeOf["c@x.test"], "") << CaptureServer::ReadFile(server_->Mails().front()).substr(0, 900);
  EXPECT_NE(unsubscribeOf["c@x.test"], unsubscribeOf["b@x.test"]);
  WriteFile(folder_ / "Maildir/new/5.leave", "From: <c@x.test>\nTo: leave@example.net\nMessage-ID: <leave-5@x.test>\n"
                                            "Subject: unsubscribe " + unsubscribeOf["c@x.test"] + "\n\n");
  // The token of c@x.test in a request from b@x.test unsubscribes nobody.
  WriteFile(folder_ / "Maildir/new/6.leave", "From: <b@x.test>\nTo: leave@example.net\nMessage-ID: <leave-6@x.test>\n"
                                            "Subject: unsubscribe " + unsubscribeOf["c@x.test"] + "\n\n");
  // Must hold before the reports are built: a missing address would silently give a report with an
  // empty bounce address.
  ASSERT_EQ(mailFromOf.size(), 3u);
  WriteFile(folder_ / "Maildir/new/1.report.mx", Report(mailFromOf["a@x.test"], "a@x.test", "failed", "5.1.1", 1));
  WriteFile(folder_ / "Maildir/new/2.report.mx", Report(mailFromOf["b@x.test"], "b@x.test", "delayed", "4.4.7", 2));
  // This one lies in cur with its flags set: it counts as read, yet must keep its folder and name.
  WriteFile(folder_ / "Maildir/cur/3.friend:2,FS", "From: friend@y.test\nSubject: lunch?\n\nTomorrow?\n");
  // A report for c@x.test under a tag of another key changes nothing.
  WriteFile(folder_ / "Maildir/new/4.forged",
            Report("bounces+1.3.abcdefghijklmnop@example.net", "c@x.test", "failed", "5.1.1", 4));

  // The dry run goes first on purpose: the real run after it must still find and attribute every
  // message.
  const Outcome dry = Bounces({"--dry-run"});
  EXPECT_EQ(dry.exitCode, 0) << dry.err;
  EXPECT_NE(dry.out.find("new/1.report.mx\thard\ta@x.test\t"), std::string::npos) << dry.out;
  EXPECT_NE(dry.out.find("dry run: nothing was changed"), std::string::npos);
  // Messages 1, 2, 4, 5 and 6; the third is in cur.
  EXPECT_EQ(Names("new").size(), 5u);

  const Outcome run = Bounces({"--report", "decisions.csv"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // Of 6 read, 3 are attributed (1 hard, 2 soft, 5 unsubscribe) and 3 are not ours (3, 4, 6).
  // Suppressed are 2, a and c: a single delay does not suppress b.
  EXPECT_NE(run.out.find("read: 6\nattributed: 3\nhard: 1\nsoft: 1\ncomplaints: 0\nunsubscribes: 1\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("not ours: 3\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("suppressed: 2\n"), std::string::npos) << run.out;
  EXPECT_EQ(Names("new"), (std::vector<std::string>{"4.forged", "6.leave"}));
  EXPECT_EQ(Names("cur"), std::vector<std::string>{"3.friend:2,FS"});
  EXPECT_EQ(Names(".Corvane.Processed/new"), (std::vector<std::string>{"1.report.mx", "2.report.mx", "5.leave"}));
  EXPECT_NE(CaptureServer::ReadFile(folder_ / "decisions.csv").find(",hard,a@x.test,"), std::string::npos);
  EXPECT_EQ(Bounces({"--report", "decisions.csv"}).exitCode, 2);  // never written over

  // The server keeps the mails of both campaigns, so the second one's are those from this index
  // on. This relies on Mails() listing the earlier mails first.
  const std::size_t before = server_->Mails().size();
  ASSERT_EQ(Send({"--suppress"}).exitCode, 0);
  std::vector<std::string> second;
  for (std::size_t i = before; i < server_->Mails().size(); ++i) second.push_back(Rcpt(Envelope(server_->Mails()[i])));
  std::ranges::sort(second);
  EXPECT_EQ(second, std::vector<std::string>{"b@x.test"});
}

// A stop signal while the decisions are printed (the program held at a full output pipe, so the
// signal surely comes mid-read): the reading ends before the next message, and the summary and the
// report still give each decision made, with the signal's exit status.
TEST_F(BouncesRun, AStopSignalEndsTheReadingInOrder) {
  constexpr int kMessages = 2000;  // their decision lines outgrow a pipe's buffer
  // The ending `.other` is what the count of decision lines below searches for.
  for (int i = 0; i < kMessages; ++i)
    WriteFile(folder_ / "Maildir/new" / (std::to_string(1700000000 + i) + ".other"), "From: a@y.test\nSubject: hi\n\nHello.\n");
  ASSERT_EQ(RunProgram({"suppress", "list", "--store", "store.sqlite"}, folder_).exitCode, 0);
  for (const auto& [signal, exitCode] : {std::pair{SIGINT, ExitInterrupted}, std::pair{SIGTERM, ExitTerminated}}) {
    SCOPED_TRACE(signal);
    // An existing report is refused with exit status 2, so the file of the first signal's pass has
    // to go. The messages can stay, since --dry-run moves none.
    fs::remove(folder_ / "decisions.csv");
    RunningProgram running({"bounces", "--maildir", "Maildir", "--store", "store.sqlite", "--dry-run", "--report",
                            "decisions.csv"}, folder_);
    // On Linux, wchan names the kernel function a process sleeps in; `pipe_write` shows up once
    // the program blocks on its full output pipe. The loop looks every millisecond, at most 30000
    // times, and then the signal is sent in either case.
    const fs::path wchan = "/proc/" + std::to_string(running.Pid()) + "/wchan";
    for (int i = 0; i < 30000 && testtools::ReadFile(wchan).find("pipe_write") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::kill(running.Pid(), signal);
    const Outcome run = running.Wait();
    EXPECT_EQ(run.exitCode, exitCode) << run.err;
    EXPECT_NE(run.err.find("stopped"), std::string::npos) << run.err;
    std::size_t decisions = 0;  // a line each
    for (std::size_t at = run.out.find(".other\t"); at != std::string::npos; at = run.out.find(".other\t", at + 1)) ++decisions;
    // Above zero, the reading had begun; below kMessages, it ended early.
    EXPECT_GT(decisions, 0u);
    EXPECT_LT(decisions, std::size_t{kMessages});
    EXPECT_NE(run.out.find("\nread: " + std::to_string(decisions) + "\n"), std::string::npos) << run.out.substr(run.out.size() - 300);
    // One line more than the decisions, for the header: 500 decisions make 501 line ends.
    EXPECT_EQ(std::ranges::count(testtools::ReadFile(folder_ / "decisions.csv"), '\n'), decisions + 1);
  }
}

TEST_F(BouncesRun, BadInputIsRefusedWithExitTwo) {
  // In turn: no mailbox, two mailboxes at once, a limit below 1, a folder that does not exist,
  // IMAP without a user, and a user for a Maildir. SetUp made `Maildir`, so the cases naming it do
  // not fail for want of the folder.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"bounces"}, {"bounces", "--maildir", "Maildir", "--mbox", "m"},
        {"bounces", "--maildir", "Maildir", "--soft-limit", "0"}, {"bounces", "--maildir", "nowhere"},
        {"bounces", "--imap", "imaps://127.0.0.1/INBOX"}, {"bounces", "--maildir", "Maildir", "--user", "u"},
        // Refused before the mailbox is read: after it, the decisions would be committed and put aside unrecorded.
        {"bounces", "--maildir", "Maildir", "--report", "gone/decisions.csv"}}) {
    const Outcome run = RunProgram(args, folder_);
    EXPECT_EQ(run.exitCode, 2) << args.back() << run.err;
    // The prefix shows that the command itself refused the input, rather than the program ending
    // with 2 for another reason.
    EXPECT_TRUE(run.err.starts_with("corvane bounces: ")) << run.err;
  }
}

}  // namespace
