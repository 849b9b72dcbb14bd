/*
 * Runs the whole send against a test server and judges each run by what it returned, the events it
 * reported and the mails the server holds afterwards. A test starts the server first, since the
 * run needs its port, then either hands address and page lines to the fixture's Run or fills the
 * input itself and calls RunSend. The event list is compared in order, so an extra, missing or
 * misplaced report fails a test even when the mails are right.
 */
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/app/SendFixture.h"
#include "app/page/InlineImages.h"
#include "app/delivery/SendRun.h"
#include "smtp/IdSMTP.h"
#include "support/LocaleGuard.h"
#include "support/TestTools.h"

using namespace sendtest;

namespace {

class SendRunTest : public SendRunFixture {};

// A page without images, for tests where only the addresses or the connection matter.
const std::vector<std::string> kPlainPage = {"<html><body><p>hi</p></body></html>"};

}  // namespace

TEST_F(SendRunTest, SendsOneTransactionPerAddressLineOnOneConnection) {
  StartServer();
  const auto result = Run({"a@x.test", "b@x.test", "c@x.test"}, kPlainPage);

  EXPECT_EQ(result.outcome, SendRunOutcome::AllSent);
  EXPECT_EQ(result.sent, 3u);
  EXPECT_FALSE(result.closeFailed);
  // The bare "count:" comes before the first mail; after that the number rises by one with each
  // mail sent.
  EXPECT_EQ(report_.events, (Events{"count:", "count:1", "count:2", "count:3"}));
  const auto mails = server_->Mails();
  ASSERT_EQ(mails.size(), 3u);
  const char* recipients[] = {"a@x.test", "b@x.test", "c@x.test"};
  for (std::size_t i = 0; i < 3; ++i) {
    // The closing bracket straight after the address is part of the search text, so a mail with a
    // second recipient would not match.
    EXPECT_NE(Envelope(mails[i]).find(std::string("\"rcpt_tos\": [\"") + recipients[i] + "\"]"), std::string::npos);
    // The client's port stays the same as long as the connection does; reconnecting between mails
    // would normally show a different one.
    EXPECT_EQ(PeerPort(mails[i]), PeerPort(mails[0]));  // the same connection
  }
  EXPECT_TRUE(TmpDirIsEmpty());
}

TEST_F(SendRunTest, TwoAddressesOnALineMakeOneMailAndBlankLinesAreSkipped) {
  StartServer();
  const auto result = Run({"", "a@x.test, b@x.test", "   ", "c@x.test"}, kPlainPage);

  EXPECT_EQ(result.outcome, SendRunOutcome::AllSent);
  // The counter follows mails, not recipients: three addresses on two non-blank lines end at 2.
  EXPECT_EQ(report_.events, (Events{"count:", "count:1", "count:2"}));
  const auto mails = server_->Mails();
  ASSERT_EQ(mails.size(), 2u);
  EXPECT_NE(Envelope(mails[0]).find(R"("rcpt_tos": ["a@x.test", "b@x.test"])"), std::string::npos);
  EXPECT_NE(Envelope(mails[1]).find(R"("rcpt_tos": ["c@x.test"])"), std::string::npos);
  // The count worked out from the list alone must agree with what the run sent: four lines, two of
  // them blank, give 2.
  EXPECT_EQ(MailCount(input_.addressLines), 2u);
}

TEST_F(SendRunTest, APageWithoutImagesGoesOutAsTwoTextParts) {
  StartServer();
  // The raw string stops after "caf" because escapes are not processed inside it; the ordinary
  // literal that follows supplies the two UTF-8 bytes of the accented e.
  Run({"a@x.test"}, {R"(<meta charset="utf-8"><p>caf)" "\xc3\xa9</p>"});
  ASSERT_EQ(server_->Mails().size(), 1u);
  const std::string parsed = ParsedMail(server_->Mails()[0]);
  // The alternative part is the outermost one and holds just the two texts, so no container for
  // images is added when the page has none.
  EXPECT_NE(parsed.find(R"("structure": ["multipart/alternative", "text/plain", "text/html"])"), std::string::npos)
      << parsed;
  EXPECT_NE(parsed.find(R"("charset": "utf-8")"), std::string::npos) << parsed;
  EXPECT_NE(parsed.find(R"("defects": [])"), std::string::npos) << parsed;
}

TEST_F(SendRunTest, AnImageReferencedTwiceIsAttachedTwiceWithOneContentId) {
  StartServer();
  WriteFile(folder_ / "pics" / "a.jpg", ImageBytes(5000, 1));
  Run({"a@x.test", "b@x.test"}, {R"(<img src="pics/a.jpg" alt="">)", R"(<p><img src="pics/a.jpg" alt=""></p>)"});

  EXPECT_EQ(report_.events, (Events{"count:", "count:1", "count:2"}));
  ASSERT_EQ(server_->Mails().size(), 2u);
  for (const auto& mail : server_->Mails()) {  // every mail carries the images again
    const std::string parsed = ParsedMail(mail);
    // Two references give two parts in each mail, both under the path as the page writes it, and
    // that path serves as content id and as file name.
    EXPECT_EQ(Occurrences(parsed, R"("content_id": "pics/a.jpg")"), 2u) << parsed;
    EXPECT_EQ(Occurrences(parsed, R"("filename": "pics/a.jpg")"), 2u) << parsed;
    EXPECT_EQ(Occurrences(parsed, R"("length": 5000)"), 2u) << parsed;
  }
  EXPECT_TRUE(TmpDirIsEmpty());
}

// Found before connecting (the server is never reached), not in the middle of the first mail's data.
TEST_F(SendRunTest, AMissingImageIsRefusedBeforeConnecting) {
  StartServer();
  const auto result = Run({"a@x.test", "b@x.test"}, {R"(<img src="gone.jpg" alt="">)"});

  EXPECT_EQ(result.outcome, SendRunOutcome::BadInput);
  EXPECT_EQ(result.sent, 0u);
  // The message names the image as the page does, without the folder, and "count:" is reported
  // even though no mail is attempted.
  EXPECT_EQ(report_.events, (Events{"count:", "error:Cannot open file gone.jpg"}));
  EXPECT_TRUE(server_->Mails().empty());
  EXPECT_TRUE(TmpDirIsEmpty());
}

TEST_F(SendRunTest, ARefusedSecondAddressStopsTheRunAfterOneMail) {
  // The server is told to refuse this recipient, the second of three, so there is a delivered mail
  // before the failure and an untried one after it.
  StartServer({"b@x.test"});
  const auto result = Run({"a@x.test", "b@x.test", "c@x.test"}, kPlainPage);

  EXPECT_EQ(result.outcome, SendRunOutcome::SendFailed);
  EXPECT_EQ(result.sent, 1u);
  // A failure during a mail is reported as "failure:Failed: " plus the server's reply, unlike the
  // bare "error:" used before any mail has begun.
  EXPECT_EQ(report_.events,
            (Events{"count:", "count:1", "failure:Failed: 550 5.1.1 <b@x.test>: Recipient address rejected"}));
  EXPECT_EQ(server_->Mails().size(), 1u);  // c@x.test was not tried
}

TEST_F(SendRunTest, AFailedConnectionIsReportedBareAfterTheCleanUp) {
  // Nothing listens on this port, so the connect itself fails and no server is started.
  input_.portText = std::to_string(testtools::ClosedPort());
  const auto result = Run({"a@x.test"}, kPlainPage);

  EXPECT_EQ(result.outcome, SendRunOutcome::ConnectFailed);
  ASSERT_EQ(report_.events.size(), 2u);
  EXPECT_EQ(report_.events[0], "count:");
  EXPECT_TRUE(report_.events[1].starts_with("error:")) << report_.events[1];
  EXPECT_EQ(report_.events[1].find("Failed"), std::string::npos);
}

TEST_F(SendRunTest, RefusesPortsAndLineBreaksBeforeAnythingIsBuilt) {
  StartServer();
  // The line-break cases need a valid port, otherwise the port error would be reported in their
  // place.
  const std::string good = std::to_string(server_->Port());
  const struct {
    std::string port, subject, sender, host, error;
  } cases[] = {
      {"25 ", "hello", "a@b", "127.0.0.1", "'25 ' is not a valid integer value"},
      {"", "hello", "a@b", "127.0.0.1", "'' is not a valid integer value"},
      {"abc", "hello", "a@b", "127.0.0.1", "'abc' is not a valid integer value"},
      {"70000", "hello", "a@b", "127.0.0.1", "'70000' is not a valid port number"},
      {good, "hi\r\nBcc: all@x.test", "a@b", "127.0.0.1", "The subject must not contain CR, LF or NUL characters"},
      {good, "hello", "a@b>\r\nRCPT to:<x@x.test", "127.0.0.1",
       "The sender (from) must not contain CR, LF or NUL characters"},
      {good, "hello", "a@b", "127.0.0.1\n", "The smtp host must not contain CR, LF or NUL characters"},
  };
  // Input and report are shared by all cases, so each turn clears the events and sets every field
  // again. 70000 converts to an integer but exceeds 65535, hence its different message; "25 "
  // fails on its trailing blank, although a leading one is accepted.
  for (const auto& c : cases) {
    report_.events.clear();
    input_.subject = c.subject;
    input_.sender = c.sender;
    input_.portText = c.port;
    input_.host = c.host;
    input_.addressLines = {"a@x.test"};
    input_.pageLines = {R"(<img src="a.jpg" alt="">)"};
    input_.pageFolder = (folder_ / "no such folder").string();  // entering it would fail: it is never reached
    const auto result = RunSend(smtp_, extensions_, input_, report_);
    EXPECT_EQ(result.outcome, SendRunOutcome::BadInput) << c.error;
    EXPECT_EQ(report_.events, (Events{"count:", "error:" + c.error}));
  }
  EXPECT_TRUE(server_->Mails().empty());
}

TEST_F(SendRunTest, AcceptsAPortWithLeadingBlanks) {
  StartServer();
  input_.host = "127.0.0.1";
  input_.portText = " " + std::to_string(server_->Port());
  input_.addressLines = {"a@x.test"};
  input_.pageLines = {"<p>hi</p>"};
  EXPECT_EQ(RunSend(smtp_, extensions_, input_, report_).outcome, SendRunOutcome::AllSent);
  // The blank is gone by the time the port reaches the client: it holds the number itself.
  EXPECT_EQ(smtp_.Port, server_->Port());
  EXPECT_EQ(server_->Mails().size(), 1u);
}

// The list is loaded last, from another folder, and the process works in that folder (as an
// open-file dialog leaves it): the page's relative image still comes from the page's folder.
TEST_F(SendRunTest, RelativeImagesResolveAgainstThePageFolderWhereverTheRunStarts) {
  StartServer();
  const std::string image = ImageBytes(3000, 7);
  WriteFile(folder_ / "page" / "img" / "cup.jpg", image);
  fs::create_directories(folder_ / "lists");
  // The working directory belongs to the whole process, so it is saved here and put back before
  // the first check; an ASSERT that returned early would otherwise leave later tests in the wrong
  // folder.
  const fs::path started = fs::current_path();
  fs::current_path(folder_ / "lists");

  input_.host = "127.0.0.1";
  input_.portText = std::to_string(server_->Port());
  input_.addressLines = {"a@x.test"};
  input_.pageLines = {R"(<img src="img/cup.jpg" alt="">)"};
  input_.pageFolder = (folder_ / "page").string();
  const auto result = RunSend(smtp_, extensions_, input_, report_);
  // Read before the test restores the directory itself, or the check below would prove nothing
  // about the run.
  const fs::path after = fs::current_path();
  fs::current_path(started);

  EXPECT_EQ(result.outcome, SendRunOutcome::AllSent) << testing::PrintToString(report_.events);
  EXPECT_EQ(after, folder_ / "lists");  // the run put the working directory back
  ASSERT_EQ(server_->Mails().size(), 1u);
  const std::string parsed = ParsedMail(server_->Mails()[0]);
  EXPECT_NE(parsed.find(R"("content_id": "img/cup.jpg")"), std::string::npos) << parsed;
  // The length matches the 3000 bytes written above, so the image's content was found and not just
  // its name copied.
  EXPECT_NE(parsed.find(R"("length": 3000)"), std::string::npos) << parsed;
  EXPECT_TRUE(TmpDirIsEmpty());
}
