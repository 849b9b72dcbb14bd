// `corvane send` run as a program with files attached, and against a server whose size limit the
// mail passes: the plain run stops before the mail, a campaign records each line as refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/app/CampaignSupport.h"
#include "support/app/ProgramRun.h"
#include "support/app/SendFixture.h"
#include "app/cli/ExitCodes.h"
#include "support/EnvironmentGuard.h"

using namespace sendtest;
using namespace campaigntest;

namespace {

class ContentCommand : public SendFixture {
protected:
  void SetUp() override {
    SendFixture::SetUp();
    WriteFile(folder_ / "mail" / "page.html", "<html><body><p>" + std::string(4000, 'x') + "</p></body></html>\r\n");
    WriteFile(folder_ / "list.txt", "a@x.test\r\nb@x.test\r\n");
  }
  std::vector<std::string> Args(int port, std::vector<std::string> more) const {
    std::vector<std::string> args = {"send", "--list", "list.txt", "--page", "mail/page.html",
                                     "--host", "127.0.0.1", "--port", std::to_string(port)};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
};

}  // namespace

// Each --attach counts, and its path is the caller's, although the run works in the page's folder.
TEST_F(ContentCommand, EveryAttachGivenGoesWithEveryMail) {
  WriteFile(folder_ / "files" / "programme.pdf", "%PDF-1.4\n%%EOF\n");
  WriteFile(folder_ / "files" / "notes.txt", "plain words\n");
  StartServer();
  const Outcome run =
      RunProgram(Args(server_->Port(), {"--attach", "files/programme.pdf", "--attach=files/notes.txt"}), folder_);
  ASSERT_EQ(run.exitCode, ExitAllSent) << run.err;
  ASSERT_EQ(server_->Mails().size(), 2u);
  const std::string parsed = ParsedMail(server_->Mails()[1].string());
  EXPECT_NE(parsed.find(R"("content_type": "application/pdf", "charset": null, "content_id": null, )"
                        R"("disposition": "attachment", "filename": "programme.pdf")"),
            std::string::npos)
      << parsed;
  EXPECT_NE(parsed.find(R"("disposition": "attachment", "filename": "notes.txt")"), std::string::npos) << parsed;
}

// aiosmtpd announces its limit; the mail over it never goes, and the server stores nothing.
TEST_F(ContentCommand, AMailOverTheServersLimitIsNotSent) {
  CaptureOptions options;
  options.sizeLimit = 2000;
  StartServer(options);

  const Outcome plain = RunProgram(Args(server_->Port(), {}), folder_);
  EXPECT_EQ(plain.exitCode, ExitRunFailed) << plain.err;
  EXPECT_NE(plain.err.find("more than the 2000 bytes the server takes (its SIZE limit)"), std::string::npos)
      << plain.err;

  const Outcome campaign = RunProgram(Args(server_->Port(), {"--keep-going", "--journal", "journal.csv"}), folder_);
  EXPECT_EQ(campaign.exitCode, ExitNotAllDelivered) << campaign.err;
  std::vector<std::string> refused;
  for (const JournalRow& row : JournalRows(folder_ / "journal.csv"))
    if (row.status == "refused") refused.push_back(row.line + " " + row.recipients + " " + row.text);
  ASSERT_EQ(refused.size(), 2u);
  for (const std::string& row : refused)
    EXPECT_NE(row.find("bytes, more than the 2000 bytes the server takes"), std::string::npos) << row;
  EXPECT_TRUE(server_->Mails().empty());
}

// `corvane check` connects to nothing; its exit status is its worst finding's, and each finding
// names the option that mends it. The list may be left out.
TEST_F(ContentCommand, CheckPrintsItsFindingsAndExitsByTheWorst) {
  const Outcome warned = RunProgram({"check", "--page", "mail/page.html", "--list", "list.txt", "--message-id",
                                     "--text-from-html", "--list-unsubscribe", "mailto:u@x.test"},
                                    folder_);
  EXPECT_EQ(warned.exitCode, 1) << warned.err;
  EXPECT_NE(warned.out.find("warning: no DKIM signature: many receivers file unsigned bulk mail as spam (mended by "
                            "--dkim-domain, --dkim-selector and --dkim-key)\n"),
            std::string::npos)
      << warned.out;
  EXPECT_NE(warned.out.find("note: each mail is at most "), std::string::npos) << warned.out;
  EXPECT_NE(warned.out.find("; 2 mails, "), std::string::npos) << warned.out;
  EXPECT_TRUE(warned.out.ends_with("0 errors, 1 warning, 2 notes.\n")) << warned.out;

  WriteFile(folder_ / "mail" / "page.html", "<p><a href=\"offer.pdf\">the offer</a></p>\r\n");
  const Outcome failed = RunProgram({"check", "--page", "mail/page.html"}, folder_);
  EXPECT_EQ(failed.exitCode, 2) << failed.err;
  EXPECT_TRUE(failed.out.starts_with("error: the link 'offer.pdf' points at a file on this machine")) << failed.out;
  EXPECT_NE(failed.out.find("(mended by --text-from-html)"), std::string::npos) << failed.out;

  const Outcome noPage = RunProgram({"check", "--list", "list.txt"}, folder_);
  EXPECT_EQ(noPage.exitCode, ExitBadInput);
  EXPECT_NE(noPage.err.find("--page is required"), std::string::npos) << noPage.err;
}

// The configuration file sets defaults under the command line's names; the command line wins;
// check and --help say which file was read; a password in it refuses the run before it connects.
TEST_F(ContentCommand, TheConfigurationFileSetsDefaultsTheCommandLineOverrides) {
  const EnvironmentGuard config("XDG_CONFIG_HOME", (folder_ / "config").c_str());
  const fs::path file = folder_ / "config" / "corvane" / "corvane.conf";
  WriteFile(file, "# the newsletter's defaults\nsubject = From the file\nfrom = news@x.test\n");
  StartServer();
  const Outcome run = RunProgram(Args(server_->Port(), {"--subject", "From the command line"}), folder_);
  ASSERT_EQ(run.exitCode, ExitAllSent) << run.err;
  const std::string parsed = ParsedMail(server_->Mails()[0].string());
  EXPECT_NE(parsed.find(R"("subject": "From the command line", "from": "news@x.test")"), std::string::npos) << parsed;

  const Outcome checked = RunProgram({"check", "--page", "mail/page.html"}, folder_);
  EXPECT_NE(checked.out.find("note: the defaults were read from " + file.string() + "\n"), std::string::npos)
      << checked.out;
  const Outcome help = RunProgram({"--help"}, folder_);
  EXPECT_TRUE(help.out.ends_with("Configuration file: " + file.string() + " (read)\n")) << help.out;

  WriteFile(folder_ / "other.conf", "password = hunter2\n");
  const Outcome refused = RunProgram(Args(server_->Port(), {"--config", "other.conf"}), folder_);
  EXPECT_EQ(refused.exitCode, ExitBadInput);
  EXPECT_NE(refused.err.find("other.conf line 1: a password is never kept in the configuration file"),
            std::string::npos)
      << refused.err;
  const Outcome missing = RunProgram(Args(server_->Port(), {"--config", "gone.conf"}), folder_);
  EXPECT_EQ(missing.exitCode, ExitBadInput);
  EXPECT_NE(missing.err.find("Cannot open file gone.conf"), std::string::npos) << missing.err;
  EXPECT_EQ(server_->Mails().size(), 2u);  // the first run's, one per list line
}

// `corvane send` checks the content first: a link to a local file stops the run before it connects
// unless --send-anyway is given; a warning is said and the run goes on.
TEST_F(ContentCommand, SendStopsOnAContentErrorUnlessSentAnywayAndSaysItsWarnings) {
  StartServer();
  const std::string error = "corvane send: error: the link 'offer.pdf' points at a file on this machine, which no "
                            "reader can open\n";
  WriteFile(folder_ / "mail" / "page.html", "<p><a href=\"offer.pdf\">the offer</a></p>\r\n");
  const Outcome stopped = RunProgram(Args(server_->Port(), {}), folder_);
  EXPECT_EQ(stopped.exitCode, ExitBadInput);
  EXPECT_EQ(stopped.err, error + "corvane send: the mail has errors, nothing was sent; mend them, or pass "
                                 "--send-anyway to send it as it is\n");
  EXPECT_EQ(stopped.out, "");
  EXPECT_TRUE(server_->Mails().empty());

  const Outcome anyway = RunProgram(Args(server_->Port(), {"--send-anyway", "--keep-going"}), folder_);
  EXPECT_EQ(anyway.exitCode, ExitAllSent) << anyway.err;
  EXPECT_TRUE(anyway.err.starts_with(error)) << anyway.err;
  EXPECT_EQ(server_->Mails().size(), 2u);

  WriteFile(folder_ / "mail" / "page.html", "<p><img src=\"https://x.test/logo.png\"></p>\r\n");
  const Outcome warned = RunProgram(Args(server_->Port(), {}), folder_);
  EXPECT_EQ(warned.exitCode, ExitAllSent) << warned.err;
  EXPECT_TRUE(warned.err.starts_with("corvane send: warning: the image 'https://x.test/logo.png' has no alt text"))
      << warned.err;
  EXPECT_EQ(server_->Mails().size(), 4u);
}

// A resumed campaign whose attached file changed is another campaign: refused before it connects.
TEST_F(ContentCommand, AResumeWithAChangedAttachmentIsRefused) {
  WriteFile(folder_ / "prices.pdf", "%PDF-1.4 prices of May\n");
  StartServer();
  const std::vector<std::string> campaign = {"--attach", "prices.pdf", "--journal", "journal.csv"};
  ASSERT_EQ(RunProgram(Args(server_->Port(), campaign), folder_).exitCode, ExitAllSent);
  std::vector<std::string> resume = campaign;
  resume.push_back("--resume");
  const Outcome same = RunProgram(Args(server_->Port(), resume), folder_);
  EXPECT_EQ(same.exitCode, ExitAllSent) << same.err;

  WriteFile(folder_ / "prices.pdf", "%PDF-1.4 prices of June\n");
  const Outcome changed = RunProgram(Args(server_->Port(), resume), folder_);
  EXPECT_EQ(changed.exitCode, ExitBadInput);
  EXPECT_NE(changed.err.find("belongs to another address list, page, subject, sender or attachments"),
            std::string::npos)
      << changed.err;
  EXPECT_EQ(server_->Mails().size(), 2u);  // only the first run's
}

// SpamAssassin's local tests over the mail as it goes out: its score and the rules that weigh
// most; without a Message-ID, the rule for that is among them. One run, as SpamAssassin starts slowly.
TEST_F(ContentCommand, CheckReportsSpamAssassinsScoreWhenAsked) {
  ASSERT_TRUE(fs::exists("/usr/bin/spamassassin")) << "spamassassin is installed by scripts/lib.sh";
  const EnvironmentGuard home("HOME", folder_.c_str());
  const Outcome scored = RunProgram({"check", "--page", "mail/page.html", "--list", "list.txt", "--spamassassin"},
                                    folder_);
  EXPECT_EQ(scored.exitCode, 1) << scored.err;
  const std::size_t at = scored.out.find("SpamAssassin's local tests score the mail ");
  ASSERT_NE(at, std::string::npos) << scored.out;
  const std::string line = scored.out.substr(at, scored.out.find('\n', at) - at);
  EXPECT_NE(line.find(" its threshold of 5.0); the rules that weigh most: "), std::string::npos) << line;
  EXPECT_NE(line.find("MISSING_MID"), std::string::npos) << line;
}
