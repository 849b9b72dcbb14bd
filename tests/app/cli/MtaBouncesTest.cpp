// The whole loop through real servers: `corvane send` hands a campaign with signed bounce addresses
// to a private Postfix, which relays the good mail to aiosmtpd and writes its own delivery reports
// for the rest back to the bounce address, delivered into the Maildir a private Dovecot serves;
// `corvane bounces --imap` reads them from there, and the next campaign with the same store reaches
// only the addresses that neither bounced nor unsubscribed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "support/DovecotInstance.h"
#include "support/PostfixInstance.h"
#include "support/app/ProgramRun.h"
#include "support/app/SendFixture.h"

using namespace sendtest;

namespace {

// The domain whose unknown users Postfix's local(8) bounces, and the one whose bounce mailbox
// virtual(8) delivers into the Dovecot user's Maildir (bounces+TAG@ by the recipient delimiter).
constexpr const char* kLocalDomain = "corvane-test.localdomain";
constexpr const char* kBounceDomain = "news.test";

std::string Rcpt(const std::string& json) {
  std::smatch m;
  std::regex_search(json, m, std::regex("\"rcpt_tos\": \\[\"([^\"]*)\""));
  return m.empty() ? "" : m[1].str();
}

// What a message in the mailbox is about: the Final-Recipient of a delivery report, else its sender.
std::string About(const std::string& message) {
  std::smatch m;
  if (std::regex_search(message, m, std::regex("Final-Recipient: rfc822; ?([^\\s]+)"))) return "report:" + m[1].str();
  std::regex_search(message, m, std::regex("(?:^|\n)From: ([^\n]*)"));
  return "from:" + (m.empty() ? std::string() : m[1].str());
}

class MtaBounces : public SendFixture {
protected:
  // Postfix's settings: relay by default, local(8) for the local domain (no aliases, every user
  // accepted at RCPT and bounced there), virtual(8) for the bounce mailbox as the Maildir's owner
  // (nobody, as DovecotInstance makes it under root), a route to a closed port, and a failed
  // attempt final at once.
  static std::string Settings(const DovecotInstance& dovecot, int closedPort) {
    return std::string("mydestination = ") + kLocalDomain + "\nalias_maps =\nalias_database =\n"
           "recipient_delimiter = +\n"
           "transport_maps = inline:{unreachable.test=smtp:[127.0.0.1]:" + std::to_string(closedPort) + "}\n"
           "maximal_queue_lifetime = 0\nbounce_queue_lifetime = 0\n"
           "virtual_mailbox_domains = " + kBounceDomain + "\n"
           "virtual_mailbox_base = " + dovecot.Maildir().parent_path().string() + "\n"
           "virtual_mailbox_maps = inline:{bounces@" + kBounceDomain + "=" + dovecot.Maildir().filename().string() + "/}\n"
           "virtual_uid_maps = static:" + Owner(dovecot, true) + "\nvirtual_gid_maps = static:" + Owner(dovecot, false);
  }
  // The Maildir's owner (user or group) by number.
  static std::string Owner(const DovecotInstance& dovecot, bool user) {
    struct stat info {};
    ::stat(dovecot.Maildir().c_str(), &info);
    return std::to_string(user ? info.st_uid : info.st_gid);
  }

  Outcome Send(int port, std::vector<std::string> more) {
    std::vector<std::string> args = {"send", "--list", "list.txt", "--page", "page.html", "--host", "127.0.0.1",
                                     "--port", std::to_string(port), "--store", "store.sqlite"};
    args.insert(args.end(), more.begin(), more.end());
    return RunProgram(args, folder_);
  }
  // The recipients of the mails the capture server got from the `from`th on, sorted.
  std::vector<std::string> Recipients(std::size_t from) const {
    std::vector<std::string> recipients;
    const auto mails = server_->Mails();
    for (std::size_t i = from; i < mails.size(); ++i) recipients.push_back(Rcpt(Envelope(mails[i])));
    std::ranges::sort(recipients);
    return recipients;
  }
  // Waits (at most 30 s) until `done` holds.
  template <typename Done>
  static bool Await(Done done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
  }
};

TEST_F(MtaBounces, PostfixReportsReadOverImapSuppressExactlyTheFailedAndUnsubscribedAddresses) {
  if (!PostfixInstance::Available() || !DovecotInstance::Available())
    GTEST_SKIP() << "needs root, Postfix and Dovecot (postfix, dovecot-imapd)";
  // Before the capture server, which points TMPDIR into the folder that must stay clean.
  const DovecotInstance dovecot("notls");
  ASSERT_TRUE(dovecot.Ready()) << dovecot.StartLog();
  StartServer({"gone@remote.test"});
  const PostfixInstance postfix("127.0.0.1:" + std::to_string(server_->Port()),
                                Settings(dovecot, testtools::ClosedPort()),
                                "local unix - n n - - local\nvirtual unix - n n - - virtual");
  ASSERT_TRUE(postfix.Ready()) << CaptureServer::ReadFile(postfix.Log());

  const std::string unknown = std::string("nobody-here@") + kLocalDomain;
  WritePage("page.html", {"<html><body><p>hello</p></body></html>"});
  WriteFile(folder_ / "list.txt", "a@x.test\nb@x.test\nc@x.test\n" + unknown +
                                      "\ngone@remote.test\nsomeone@unreachable.test\n");
  const Outcome first = Send(postfix.Port(), {"--bounce-address", std::string("bounces@") + kBounceDomain,
                                              "--list-unsubscribe", std::string("mailto:leave@") + kBounceDomain});
  ASSERT_EQ(first.exitCode, 0) << first.err;

  // Postfix relays three and reports on three: the unknown local user (5.1.1), the refusal of the
  // next server (550) and the destination nothing listens at (4.4.1).
  ASSERT_TRUE(Await([&] { return server_->Mails().size() == 3 && dovecot.Messages().size() == 3; }))
      << CaptureServer::ReadFile(postfix.Log());
  EXPECT_EQ(Recipients(0), (std::vector<std::string>{"a@x.test", "b@x.test", "c@x.test"}));
  std::string token;
  for (const fs::path& mail : server_->Mails()) {
    std::smatch m;
    const std::string text = CaptureServer::ReadFile(mail);
    if (Rcpt(Envelope(mail)) == "c@x.test" &&
        std::regex_search(text, m, std::regex("List-Unsubscribe:\\s*<mailto:leave@news\\.test\\?subject=unsubscribe%20(u\\.[a-z2-7]{16})>")))
      token = m[1].str();
  }
  ASSERT_NE(token, "");

  dovecot.Plant("friend", "FS", "From: friend@y.test\nTo: bounces@news.test\nSubject: lunch?\nMessage-ID: <lunch@y.test>\n\nTomorrow?\n");
  // A report on a@x.test under a tag no key of this store made: a@x.test stays on the list.
  dovecot.Plant("forged", "",
                "From: MAILER-DAEMON@mx.test\nTo: bounces+1.1.abcdefghijklmnop@news.test\nSubject: Undelivered Mail\n"
                "Message-ID: <forged@mx.test>\nMIME-Version: 1.0\n"
                "Content-Type: multipart/report; report-type=delivery-status; boundary=B\n\n"
                "--B\nContent-Type: text/plain\n\nNot delivered.\n\n--B\nContent-Type: message/delivery-status\n\n"
                "Reporting-MTA: dns; mx.test\n\nFinal-Recipient: rfc822; a@x.test\nAction: failed\nStatus: 5.1.1\n\n--B--\n");
  dovecot.Plant("leave", "", "From: <c@x.test>\nTo: leave@news.test\nMessage-ID: <leave@x.test>\nSubject: unsubscribe " +
                                 token + "\n\n");
  WriteFile(folder_ / "password.txt", dovecot.Password() + "\n");

  // One soft bounce is enough here, so that every report Postfix wrote suppresses.
  const Outcome read = RunProgram({"bounces", "--imap", "imap://127.0.0.1:" + std::to_string(dovecot.ImapPort()) + "/INBOX",
                                   "--user", dovecot.User(), "--password-file", "password.txt", "--store",
                                   "store.sqlite", "--soft-limit", "1"},
                                  folder_);
  ASSERT_EQ(read.exitCode, 0) << read.err << dovecot.Log();
  EXPECT_NE(read.out.find("read: 6\nattributed: 4\nhard: 2\nsoft: 1\ncomplaints: 0\nunsubscribes: 1\n"),
            std::string::npos) << read.out;
  EXPECT_NE(read.out.find("not ours: 2\n"), std::string::npos) << read.out;
  EXPECT_NE(read.out.find("suppressed: 4\n"), std::string::npos) << read.out;

  const Outcome list = RunProgram({"suppress", "list", "--store", "store.sqlite"}, folder_);
  std::map<std::string, std::string> reasons;
  const std::regex row("([^\t\n]+)\t([^\t\n]+)\t[^\n]*\n");
  for (std::sregex_iterator it(list.out.begin(), list.out.end(), row), end; it != end; ++it)
    reasons[(*it)[1].str()] = (*it)[2].str();
  EXPECT_EQ(reasons, (std::map<std::string, std::string>{{unknown, "hard-bounce"},
                                                         {"gone@remote.test", "hard-bounce"},
                                                         {"someone@unreachable.test", "hard-bounce"},
                                                         {"c@x.test", "unsubscribe"}}))
      << list.out;

  std::set<std::string> processed;
  for (const std::string& message : dovecot.Contents(".Corvane.Processed")) processed.insert(About(message));
  EXPECT_EQ(processed, (std::set<std::string>{"report:" + unknown, "report:gone@remote.test",
                                              "report:someone@unreachable.test", "from:<c@x.test>"}));
  EXPECT_EQ(dovecot.Messages(), (std::map<std::string, std::string>{{"forged", ""}, {"friend", "FS"}}));

  const std::size_t before = server_->Mails().size();
  const Outcome second = Send(server_->Port(), {});
  ASSERT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(Recipients(before), (std::vector<std::string>{"a@x.test", "b@x.test"}));
}

}  // namespace
