/*
 * Runs `corvane send` from its arguments to its exit status and checks what the user sees on both
 * streams, what the capturing server stored and what the journal recorded. A test writes its list
 * and page below the fixture's folder, starts the server, then builds the arguments, which need
 * the server's port. RunProgram gives back the exit code and both outputs; two tests call
 * RunHeadlessCommand directly instead, to choose the streams and the terminal flag. Progress and
 * errors are expected on stderr and the closing summary on stdout, so the two are compared
 * separately.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "support/app/CampaignSupport.h"
#include "support/app/ProgramRun.h"
#include "support/app/SendFixture.h"
#include "app/cli/HeadlessCommand.h"

using namespace sendtest;

namespace {

// The list and the page lie in sibling folders, and runs start in the list's folder. A path
// resolved against the wrong one of the two is therefore not found, which a single shared folder
// would hide.
class HeadlessCommand : public SendFixture {
protected:
  void SetUp() override {
    SendFixture::SetUp();
    WriteFile(folder_ / "site" / "cup.jpg", ImageBytes(4000, 3));
    WritePage("site/page.html", {"<html>", R"(<img src="cup.jpg" alt="">)", "</html>"});
    WriteFile(folder_ / "lists" / "list.txt", "a@x.test\r\n\r\nb@x.test\r\n");
  }
  // Call StartServer first, as the port is read from server_. The relative paths hold only for a
  // run started in Lists().
  std::vector<std::string> SendArgs(std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"send", "--list", "list.txt", "--page", "../site/page.html",
                                     "--host", "127.0.0.1", "--port", std::to_string(server_->Port())};
    // Extra arguments come last so that a test can override a default by giving the option again:
    // with "--port", "70000" appended, the later value is the one the run takes.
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
  // The length is that of the file written in SetUp, so the image arrived whole after its encoding
  // and decoding.
  EXPECT_NE(parsed.find(R"("length": 4000)"), std::string::npos) << parsed;
  EXPECT_TRUE(TmpDirIsEmpty());
}

TEST_F(HeadlessCommand, AFailedMailExitsWithOne) {
  StartServer({"b@x.test"});
  const auto run = RunProgram(SendArgs(), Lists());

  EXPECT_EQ(run.exitCode, ExitRunFailed);
  EXPECT_EQ(run.err, "sent 1 of 2\nFailed: 550 5.1.1 <b@x.test>: Recipient address rejected\n"
                     "at line 3 of list.txt: b@x.test; 1 mail was sent before it\n");
  // The summary is printed after a failure too, so the user learns how many mails did go out.
  EXPECT_EQ(run.out, "Sent 1 of 2 mails through 127.0.0.1:" + std::to_string(server_->Port()) +
                         " (1 blank address line skipped).\n");
  EXPECT_TRUE(TmpDirIsEmpty());
}

TEST_F(HeadlessCommand, AFailedConnectionExitsWithOneAndTheBareMessage) {
  StartServer();
  // The arguments are built while the server still exists, because SendArgs asks it for the port;
  // after the reset that would read a null pointer.
  const auto args = SendArgs();
  server_.reset();  // nothing listens on its port any more
  const auto run = RunProgram(args, Lists());

  EXPECT_EQ(run.exitCode, ExitRunFailed);
  EXPECT_FALSE(run.err.empty());
  // "Failed: " marks a mail that could not be sent. Here no mail was tried, so the message stands
  // alone, and its wording is not compared since it depends on the system.
  EXPECT_FALSE(run.err.starts_with("Failed: ")) << run.err;
  EXPECT_NE(run.out.find("Sent 0 of 2 mails"), std::string::npos) << run.out;
}

TEST_F(HeadlessCommand, BadInputExitsWithTwoBeforeAnythingIsSent) {
  StartServer();
  // The length is given because the text holds NUL bytes, at which a plain literal would end: 2
  // bytes of mark and 8 characters of 2 bytes make 18. The literal is split after \xFE because the
  // "a" would otherwise be read as a further hex digit.
  WriteFile(Lists() / "utf16.txt", std::string("\xFF\xFE" "a\0@\0x\0.\0t\0e\0s\0t\0", 18));
  WriteFile(folder_ / "site" / "nul.html", std::string("<html>\r\n<p>a\0b</p>\r\n", 20));
  WriteFile(Lists() / "short.csv", "email,name\r\na@x.test,Ann\r\nb@x.test\r\n");
  const std::string codePageAdvice = "; save it as UTF-8 or in the system code page\n";
  // The cases run from usage errors over unreadable files to values that cannot go into a mail.
  // Only the beginning of stderr is compared, since a usage error is followed by the usage text.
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
      {{"send", "--list", "utf16.txt", "--page", "../site/page.html"},
       "Cannot load utf16.txt: line 1 starts with a UTF-16 byte-order mark" + codePageAdvice},
      {{"send", "--list", "list.txt", "--page", "../site/nul.html"},
       "Cannot load ../site/nul.html: line 2 holds a NUL byte" + codePageAdvice},
      {SendArgs({"--from", ""}), "The sender (from) '' is not a mail address: it is empty\n"},
      {SendArgs({"--from", "a@x> SIZE=1 RET=FULL"}),
       "The sender (from) 'a@x> SIZE=1 RET=FULL' is not a mail address: it holds '<' or '>'\n"},
      {SendArgs({"--from", "Shop <shop>"}),
       "The sender (from) 'shop' is not a mail address: it has no '@' before a domain\n"},
      {SendArgs({"--list", "short.csv", "--list-format", "csv"}),
       "The list's line 3 has 1 field, fewer than the 2 columns of its header\n"},
  };
  for (const auto& c : cases) {
    const auto run = RunProgram(c.args, Lists());
    EXPECT_EQ(run.exitCode, ExitBadInput) << c.err;
    EXPECT_TRUE(run.err.starts_with(c.err)) << run.err;
    // An empty stdout means no summary: a run refused for its input does not report "Sent 0 of 2",
    // unlike one whose connection failed.
    EXPECT_EQ(run.out, "") << c.err;
  }
  EXPECT_TRUE(server_->Mails().empty());
  EXPECT_TRUE(TmpDirIsEmpty());
}

// A list saved as "UTF-8 with BOM": the mark is no part of the first address.
TEST_F(HeadlessCommand, AByteOrderMarkIsNoPartOfTheFirstAddress) {
  StartServer();
  // The literal is split after the mark, as the "a" of alice would otherwise be taken into the hex
  // escape \xBF.
  WriteFile(Lists() / "list.txt", "\xEF\xBB\xBF" "alice@x.test\r\nbob@x.test\r\n");
  const auto run = RunProgram(SendArgs(), Lists());

  EXPECT_EQ(run.exitCode, ExitAllSent) << run.err;
  const auto mails = server_->Mails();
  ASSERT_EQ(mails.size(), 2u);
  EXPECT_NE(Envelope(mails[0]).find(R"("rcpt_tos": ["alice@x.test"])"), std::string::npos) << Envelope(mails[0]);
  // The name and line end around the address make this exact: a mark left in front of alice would
  // break the match, even if a reader would not show it.
  EXPECT_NE(CaptureServer::ReadFile(mails[0]).find("\r\nTo: alice@x.test\r\n"), std::string::npos);
}

// A list line that is no address stops the run as a server's refusal would, naming the line; the
// server never sees it.
TEST_F(HeadlessCommand, AListLineThatIsNoAddressStopsTheRunAtThatLine) {
  StartServer();
  const std::string bad = "v@x> NOTIFY=SUCCESS ORCPT=rfc822;spy@evil.test";
  WriteFile(Lists() / "list.txt", "a@x.test\r\n" + bad + "\r\nc@x.test\r\n");
  const auto run = RunProgram(SendArgs(), Lists());

  EXPECT_EQ(run.exitCode, ExitRunFailed);
  // The total is 3 because the bad line counts as a mail to send until its turn comes. The address
  // is quoted whole, so its text after "v@x>" is shown and not taken for parameters.
  EXPECT_EQ(run.err, "sent 1 of 3\nFailed: Address line 2: '" + bad + "' is not a mail address: it holds '<' or '>'\n"
                     "at line 2 of list.txt: " + bad + "; 1 mail was sent before it\n");
  EXPECT_EQ(server_->Mails().size(), 1u);
}

TEST_F(HeadlessCommand, HelpExplainsTheCommand) {
  const auto run = RunProgram({"--help"}, folder_);
  EXPECT_EQ(run.exitCode, ExitAllSent);
  for (const char* piece : {"corvane send --list FILE --page FILE", "--subject TEXT", "default \"hello\"",
                            "--port PORT", "Exit status"})
    EXPECT_NE(run.out.find(piece), std::string::npos) << piece;
}

TEST_F(HeadlessCommand, VersionSaysTheVersion) {
  const auto run = RunProgram({"--version"}, folder_);
  EXPECT_EQ(run.exitCode, ExitAllSent);
  // The whole output must match: at least two numbers joined by dots and one line end. "corvane
  // 1.2" and "corvane 1.2.3" pass, "corvane 1" does not.
  EXPECT_TRUE(std::regex_match(run.out, std::regex("corvane [0-9]+\\.[0-9]+(\\.[0-9]+)*\n"))) << run.out;
  EXPECT_EQ(run.err, "");
}

TEST_F(HeadlessCommand, OnATerminalTheProgressLineIsRewrittenInPlace) {
  StartServer();
  const fs::path started = fs::current_path();
  // This run happens inside the test process, so the folder that RunProgram would set for its
  // child must be entered here for the relative paths to be found. It is put back right after the
  // run, as the working directory is shared by the whole process.
  fs::current_path(Lists());
  std::ostringstream out, err;
  const int code = RunHeadlessCommand(SendArgs(), out, err, true);
  fs::current_path(started);

  EXPECT_EQ(code, ExitAllSent) << err.str();
  // Each count begins with a carriage return, which puts the cursor back to the start of the line,
  // and a line end comes only after the last. Without a terminal each count is a line of its own.
  EXPECT_EQ(err.str(), "\rsent 1 of 2\rsent 2 of 2\n");
  EXPECT_EQ(server_->Mails().size(), 2u);
}

// Streams already failed (as a pipe whose reader left fails them) neither stop the run nor the
// lines after: each line is tried on its own, one that cannot be written is dropped.
TEST_F(HeadlessCommand, FailedOutputStreamsEndNothingAndEachLineIsTried) {
  StartServer();
  const fs::path started = fs::current_path();
  fs::current_path(Lists());
  std::ostringstream out, err;
  // A stream with badbit set drops whatever is written to it. The full texts expected below can
  // thus appear only if the state is cleared before each line is tried.
  out.setstate(std::ios::badbit);
  err.setstate(std::ios::badbit);
  const int code = RunHeadlessCommand(SendArgs(), out, err, false);
  fs::current_path(started);

  EXPECT_EQ(code, ExitAllSent);
  EXPECT_EQ(err.str(), "sent 1 of 2\nsent 2 of 2\n");
  EXPECT_EQ(out.str(), "Sent 2 of 2 mails through 127.0.0.1:" + std::to_string(server_->Port()) +
                           " (1 blank address line skipped).\n");
  EXPECT_EQ(server_->Mails().size(), 2u);
}

// The classic rules stay the default: the images they miss are listed before the run, which then
// sends what it always sent.
TEST_F(HeadlessCommand, WarnsOfTheImagesTheClassicRulesMissAndSendsAsBefore) {
  StartServer();
  WriteFile(folder_ / "site" / "logo.png", ImageBytes(300, 4));
  WritePage("site/page.html", {"<html>", R"(<img src="cup.jpg" alt="">)", R"(<p><img src="logo.png" alt=""></p>)",
                               R"(<table><tr><td background='logo.png'><img src="gone.png" alt=""></td></tr></table></html>)"});
  const auto run = RunProgram(SendArgs(), Lists());

  EXPECT_EQ(run.exitCode, ExitAllSent) << run.err;
  EXPECT_EQ(run.err,
            "corvane send: warning: line 3: logo.png will show as a broken image (the classic image rules miss it; "
            "--inline-images html sends it)\n"
            "corvane send: warning: line 4: logo.png will show as a broken image (the classic image rules miss it; "
            "--inline-images html sends it)\n"
            "sent 1 of 2\nsent 2 of 2\n");
  ASSERT_EQ(server_->Mails().size(), 2u);
  const std::string parsed = ParsedMail(server_->Mails()[0]);
  // One content id means one embedded image: the warned ones are really left out of the mail.
  EXPECT_EQ(Occurrences(parsed, R"("content_id": ")"), 1u) << parsed;
  EXPECT_NE(parsed.find(R"("content_id": "cup.jpg")"), std::string::npos) << parsed;
}

// A page may name a file outside its folder; the classic rules send it as they always did, in the
// plain run and in campaigns, but only after saying which file it is. The HTML way refuses it.
TEST_F(HeadlessCommand, NamesImagesOutsideThePageFolderBeforeSendingThem) {
  StartServer();
  WriteFile(folder_ / "private" / "scan.jpg", ImageBytes(500, 9));
  WritePage("site/page.html", {"<html>", R"(<img src="../private/scan.jpg" alt="">)", "</html>"});
  // The warning shows the resolved path, so the expected one is resolved as well; a symbolic link
  // above the test folder would otherwise make them differ.
  const std::string scan = fs::canonical(folder_ / "private" / "scan.jpg").string();
  const std::string warning = "corvane send: warning: line 2: ../private/scan.jpg is " + scan +
                              ", outside the page's folder: every mail carries it (--inline-images html refuses it)\n";
  for (const std::vector<std::string>& more : {std::vector<std::string>{}, {"--keep-going"}}) {
    const auto run = RunProgram(SendArgs(more), Lists());
    EXPECT_EQ(run.exitCode, ExitAllSent) << run.err;
    // Only the beginning is compared, which proves that the warning comes before any progress,
    // whatever the two kinds of run print after it.
    EXPECT_EQ(run.err.substr(0, warning.size()), warning);
  }
  EXPECT_EQ(server_->Mails().size(), 4u);

  const auto refused = RunProgram(SendArgs({"--inline-images", "html"}), Lists());
  EXPECT_EQ(refused.exitCode, ExitBadInput);
  EXPECT_EQ(refused.err.find("warning"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("lies outside the page's folder"), std::string::npos) << refused.err;
  // Still the 4 mails of the two classic runs, 2 from each, so the refusal came before any mail.
  EXPECT_EQ(server_->Mails().size(), 4u);
}

TEST_F(HeadlessCommand, TheHtmlWaySendsEveryLocalImageOnceWithoutWarning) {
  StartServer();
  // The files get the opening bytes of real PNG and JPEG images, which those from SetUp lack.
  WriteFile(folder_ / "site" / "logo.png", std::string("\x89PNG\r\n\x1a\n", 8) + ImageBytes(300, 4));
  WriteFile(folder_ / "site" / "cup.jpg", "\xff\xd8\xff\xe0" + ImageBytes(4000, 3));
  // logo.png is named twice, with different quotes, and must be attached once; the remote image
  // stays a link. That leaves two attached images, cup.jpg and logo.png.
  WritePage("site/page.html", {"<html>", R"(<img src="cup.jpg" alt="">)", R"(<p><img src="logo.png" alt=""></p>)",
                               R"(<img src='logo.png' alt=''><img src="https://x.test/remote.png" alt=""></html>)"});
  const auto run = RunProgram(SendArgs({"--inline-images", "html"}), Lists());

  EXPECT_EQ(run.exitCode, ExitAllSent) << run.err;
  EXPECT_EQ(run.err, "sent 1 of 2\nsent 2 of 2\n");
  ASSERT_EQ(server_->Mails().size(), 2u);
  const std::string parsed = ParsedMail(server_->Mails()[1]);
  // In this mode content ids begin with "<img", where the classic rules use the bare file name,
  // such as cup.jpg.
  EXPECT_EQ(Occurrences(parsed, R"("content_id": "<img)"), 2u) << parsed;
  EXPECT_NE(parsed.find(R"("content_type": "image/png")"), std::string::npos) << parsed;
  EXPECT_NE(parsed.find(R"("filename": "logo.png")"), std::string::npos) << parsed;
  EXPECT_TRUE(TmpDirIsEmpty());
}

TEST_F(HeadlessCommand, TheHtmlWayRefusesMissingAndOutsideImagesBeforeConnecting) {
  StartServer();
  WriteFile(folder_ / "secret.png", std::string("\x89PNG\r\n\x1a\n", 8) + ImageBytes(300, 5));
  const struct {
    std::vector<std::string> page;
    std::vector<std::string> options;
    int exitCode;
    std::string err;
  } cases[] = {
      {{"<p>", "<img", "  src=\"gone.png\" alt=\"\">"}, {"--inline-images", "html"}, ExitBadInput,
       "Line 3: image file gone.png does not exist\n"},
      {{"<img src=\"../secret.png\" alt=\"\">"}, {"--inline-images=html"}, ExitBadInput,
       "Line 1: image file ../secret.png lies outside the page's folder\n"},
      {{"<img src=\"../secret.png\" alt=\"\">"}, {"--inline-images=html", "--allow-outside"}, ExitAllSent,
       "sent 1 of 2\nsent 2 of 2\n"},
  };
  for (const auto& c : cases) {
    WritePage("site/page.html", c.page);
    const auto run = RunProgram(SendArgs(c.options), Lists());
    EXPECT_EQ(run.exitCode, c.exitCode) << c.err;
    EXPECT_EQ(run.err, c.err);
  }
  EXPECT_EQ(server_->Mails().size(), 2u);  // only from the allowed run
}

// A wrong value, a value given to a switch and a missing value are each refused with a message
// that names the option.
TEST_F(HeadlessCommand, TheImageOptionsAreChecked) {
  StartServer();
  const struct {
    std::vector<std::string> options;
    std::string err;
  } cases[] = {
      {{"--inline-images", "fancy"}, "corvane send: --inline-images must be classic or html, not 'fancy'\n"},
      {{"--allow-outside=yes"}, "corvane send: --allow-outside takes no value\n"},
      {{"--inline-images"}, "corvane send: --inline-images needs a value\n"},
  };
  for (const auto& c : cases) {
    const auto run = RunProgram(SendArgs(c.options), Lists());
    EXPECT_EQ(run.exitCode, ExitBadInput);
    EXPECT_TRUE(run.err.starts_with(c.err)) << run.err;
  }
  const auto help = RunProgram({"--help"}, folder_);
  for (const char* piece : {"[--inline-images classic|html] [--allow-outside]", "--inline-images classic|html",
                            "--allow-outside   with --inline-images html"})
    EXPECT_NE(help.out.find(piece), std::string::npos) << piece;
  EXPECT_TRUE(server_->Mails().empty());
}

// The options of the mail settings: usage errors before anything is read, the help, and a CSV list
// whose summary counts its rows, not its header.
TEST_F(HeadlessCommand, MailSettingOptions) {
  StartServer();
  // k.pem is not created by the test: the complaint about the missing --dkim-selector must come
  // before the key is looked for.
  const struct {
    std::vector<std::string> more;
    std::string err;
  } refusals[] = {
      {{"--message-id=yes"}, "corvane send: --message-id takes no value\n"},
      {{"--dkim-domain", "x.test", "--dkim-key", "k.pem"}, "corvane send: --dkim-domain, --dkim-selector and --dkim-key go together\n"},
      {{"--list-format", "tsv"}, "corvane send: --list-format is 'lines' or 'csv', not 'tsv'\n"},
      {{"--address-column", "mail"}, "corvane send: --address-column needs --list-format csv\n"},
  };
  for (const auto& refusal : refusals) {
    const auto run = RunProgram(SendArgs(refusal.more), Lists());
    EXPECT_EQ(run.exitCode, ExitBadInput);
    EXPECT_TRUE(run.err.starts_with(refusal.err)) << run.err;
  }
  EXPECT_TRUE(server_->Mails().empty());

  const auto help = RunProgram({"--help"}, folder_);
  for (const char* piece : {"--message-id", "--list-unsubscribe URL", "--text-from-html", "--dkim-domain DOMAIN",
                            "--dkim-selector SELECTOR", "--dkim-key FILE", "--list-format", "--address-column NAME"})
    EXPECT_NE(help.out.find(piece), std::string::npos) << piece;

  // The row for Nobody has an empty address and counts as a blank line, so three rows make two
  // mails and one skipped. The address is in the second column and is found by its header, email,
  // without --address-column.
  WriteFile(Lists() / "list.csv", "name,email\r\nAnn,a@x.test\r\nNobody,\r\nBo,b@x.test\r\n");
  const auto run = RunProgram(SendArgs({"--list=list.csv", "--list-format", "csv", "--message-id", "--text-from-html"}), Lists());
  EXPECT_EQ(run.exitCode, ExitAllSent) << run.err;
  EXPECT_EQ(run.err, "sent 1 of 2\nsent 2 of 2\n");
  EXPECT_EQ(run.out, "Sent 2 of 2 mails through 127.0.0.1:" + std::to_string(server_->Port()) +
                         " (1 blank address line skipped).\n");
  EXPECT_EQ(server_->Mails().size(), 2u);
}

// The campaign engine sends one message as it is: the settings that make or secure each mail are
// refused with campaign options instead of being left out unseen.
// A campaign run makes each row's mail as the plain run does: merge fields, a Message-ID of its own,
// the row's unsubscribe URL. The journal names a CSV row by the line where it begins.
TEST_F(HeadlessCommand, ACampaignRunCarriesTheMailSettingsOfEachRow) {
  StartServer({"b@x.test"});
  WriteFile(Lists() / "people.csv", "name,email,note\r\nAnn,a@x.test,\r\nBob,b@x.test,\"two\r\nlines\"\r\nCy,c@x.test,\r\n");
  const auto run = RunProgram(
      {"send", "--list", "people.csv", "--page", "../site/page.html", "--host", "127.0.0.1", "--port",
       std::to_string(server_->Port()), "--list-format", "csv", "--subject", "Hi {{name}}", "--message-id",
       "--list-unsubscribe", "https://x.test/u?e={{email}}", "--keep-going", "--journal", "journal.csv"},
      Lists());

  // Status 3 says that the run reached the end but not every mail was delivered; --keep-going lets
  // it go on to Cy after the refusal, where a plain run would stop with 1.
  EXPECT_EQ(run.exitCode, 3) << run.err;  // b refused
  const auto mails = server_->Mails();
  ASSERT_EQ(mails.size(), 2u);
  std::vector<std::string> ids;
  // The server stored only what it accepted, so the second mail is Cy's, not Bob's. Each is
  // checked against its own row's name and address, which would show fields carried over from
  // another row.
  for (const auto& [mail, name, address] : {std::tuple{mails[0], "Ann", "a@x.test"}, std::tuple{mails[1], "Cy", "c@x.test"}}) {
    const std::string bytes = CaptureServer::ReadFile(mail);
    EXPECT_NE(bytes.find(std::string("Subject: Hi ") + name + "\r\n"), std::string::npos) << bytes.substr(0, 600);
    EXPECT_NE(bytes.find(std::string("List-Unsubscribe: <https://x.test/u?e=") + address + ">\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("List-Unsubscribe-Post: List-Unsubscribe=One-Click\r\n"), std::string::npos);
    const auto id = bytes.find("Message-ID: <");
    ASSERT_NE(id, std::string::npos);
    ids.push_back(bytes.substr(id, bytes.find("\r\n", id) - id));
  }
  // The two ids are compared as whole header lines; equal ones would mean that the message was
  // built once and reused.
  EXPECT_NE(ids[0], ids[1]);
  std::vector<std::string> seen;
  // Rows with the status "sending" or "started" are passed over, which leaves the final result of
  // each list row.
  for (const auto& row : campaigntest::JournalRows(Lists() / "journal.csv"))
    if (row.status != "sending" && row.status != "started") seen.push_back(row.line + " " + row.recipients + " " + row.status);
  EXPECT_EQ(seen, (std::vector<std::string>{"2 a@x.test delivered", "3 b@x.test refused", "5 c@x.test delivered"}));
}
