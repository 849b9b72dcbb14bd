// The send run fed files that nobody checked: lists and pages with NUL bytes, invalid UTF-8, one
// huge line, CR-only line ends or a hundred thousand lines; images that are folders, unreadable,
// gone by the time they are sent, or named through ".." or an absolute path. Every run either does
// what loading and sending promise or stops with a clear message, and a mail is either stored whole
// or not at all.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "support/app/SendFixture.h"
#include "app/page/InlineImages.h"
#include "app/input/MemoText.h"
#include "app/delivery/SendRun.h"
#include "smtp/IdSMTP.h"
#include "support/LocaleGuard.h"
#include "support/ScriptedServer.h"
#include "support/TestTools.h"

using namespace sendtest;

namespace {

// A literal's bytes, NULs included.
template <std::size_t N>
std::string Bytes(const char (&literal)[N]) {
  return std::string(literal, N - 1);
}

class BadInput : public SendFixture {
protected:
  // Loads the list and the page from their files as both shells do, and runs.
  SendRunResult RunFiles(const fs::path& list, const fs::path& page) {
    input_.addressLines = LoadAddressLines(list.string());
    input_.pageLines = LoadMemoLines(page.string());
    input_.pageFolder = page.parent_path().string();
    return Run();
  }
  SendRunResult Run() {
    input_.host = "127.0.0.1";
    input_.portText = std::to_string(server_->Port());
    return RunSend(smtp_, extensions_, input_, *report_);
  }
  // Runs in a child process that has given up root for the user "nobody" first, and takes its
  // events back; false when root could not be given up.
  bool RunAsOrdinaryUser() {
    int channel[2];
    if (::pipe(channel) != 0) return false;
    const pid_t child = ::fork();
    if (child < 0) {
      ::close(channel[0]);
      ::close(channel[1]);
      ADD_FAILURE() << "cannot start a child process";
      return true;
    }
    if (child == 0) {
      ::close(channel[0]);
      const uid_t nobody = 65534;
      if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(3);
      Run();
      std::string events;
      for (const auto& event : recording_.events) events += event + '\n';
      const bool written = ::write(channel[1], events.data(), events.size()) == static_cast<ssize_t>(events.size());
      ::_exit(written ? 0 : 4);
    }
    ::close(channel[1]);
    std::string events;
    char buffer[4096];
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;) events.append(buffer, got);
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3) return false;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    recording_.events.clear();
    for (std::size_t start = 0, end; (end = events.find('\n', start)) != std::string::npos; start = end + 1)
      recording_.events.push_back(events.substr(start, end - start));
    return true;
  }
  fs::path WriteList(const std::string& bytes) {
    WriteFile(folder_ / "list.txt", bytes);
    return folder_ / "list.txt";
  }
  fs::path WritePageBytes(const std::string& bytes) {
    WriteFile(folder_ / "page.html", bytes);
    return folder_ / "page.html";
  }
  // The one stored mail's parsed form.
  std::string OnlyMail() {
    const auto mails = server_->Mails();
    return mails.size() == 1 ? ParsedMail(mails[0]) : "mails stored: " + std::to_string(mails.size());
  }

  LocaleGuard locale_{LocaleFromName("en_US.UTF-8")};
  TIdSMTP smtp_;
  TStringList extensions_ = BuildImageExtensions();
  SendRunInput input_;
  RecordingReport recording_;
  SendRunReport* report_ = &recording_;
};

const std::string kPage = "<html><body><p>hi</p></body></html>\r\n";

}  // namespace

// A NUL would end the loaded text and drop what follows without a word: the list or the page is
// refused before anything is sent, with the line that holds it.
TEST_F(BadInput, ANulByteRefusesTheListOrThePage) {
  StartServer();
  const auto list = WriteList(Bytes("a@x.test\r\nb@x.test\0c@x.test\r\nd@x.test\r\n"));
  const auto page = WritePageBytes(Bytes("<p>one</p>\r\n<p>two\0three</p>\r\n<p>four</p>\r\n"));
  const auto goodList = folder_ / "good.txt";
  const auto goodPage = folder_ / "good.html";
  WriteFile(goodList, "a@x.test\r\n");
  WriteFile(goodPage, kPage);
  const std::string advice = ": line 2 holds a NUL byte; save it as UTF-8 or in the system code page";
  for (const auto& [listFile, pageFile, refused] :
       {std::tuple{list, goodPage, list}, std::tuple{goodList, page, page}}) {
    try {
      RunFiles(listFile, pageFile);
      ADD_FAILURE() << "loaded " << refused;
    } catch (const ENotCodePageText& e) {
      EXPECT_EQ(e.Message(), "Cannot load " + refused.string() + advice);
    }
  }
  EXPECT_TRUE(recording_.events.empty());
  EXPECT_TRUE(server_->Mails().empty());
}

// Nothing is converted: bytes that are not UTF-8 reach the mail as they were loaded.
TEST_F(BadInput, InvalidUtf8GoesOutByteForByte) {
  StartServer();
  const std::string invalid = "\xff\xfe\xc3(\xed\xa0\x80\xf8\x88\x80\x80\x80";
  const auto list = WriteList("\"Zo" + invalid + "\" <z@x.test>\r\n");
  const auto page = WritePageBytes(R"(<meta charset="utf-8"><p>)" + invalid + "</p>\r\n");
  const auto result = RunFiles(list, page);

  EXPECT_EQ(result.outcome, SendRunOutcome::AllSent) << testing::PrintToString(recording_.events);
  const std::string parsed = OnlyMail();
  EXPECT_NE(parsed.find(testtools::Hex(R"(<meta charset="utf-8"><p>)" + invalid + "</p>")), std::string::npos) << parsed;
  EXPECT_NE(parsed.find(R"("defects": [])"), std::string::npos) << parsed;
  EXPECT_NE(Envelope(server_->Mails()[0]).find(R"("rcpt_tos": ["z@x.test"])"), std::string::npos);
}

// An address whose local part is not ASCII (here not even UTF-8) cannot go to a server without
// SMTPUTF8: the run stops at its line before the server sees it.
TEST_F(BadInput, AnAddressOfInvalidUtf8IsRefusedWithoutSmtpUtf8) {
  StartServer();
  const auto list = WriteList("a@x.test\r\n\xff\xfe@x.test\r\nc@x.test\r\n");
  const auto result = RunFiles(list, WritePageBytes(kPage));

  EXPECT_EQ(result.sent, 1u);
  EXPECT_EQ(recording_.events, (Events{"count:", "count:1",
                                       "failure:Failed: Address line 2: '\xff\xfe@x.test' cannot be sent to this "
                                       "server: its local part is not ASCII, and the server does not offer SMTPUTF8"}));
  EXPECT_EQ(server_->Mails().size(), 1u);
}

// Lone CRs end lines as CR LF and LF do: three addresses, three page lines with the image on one.
TEST_F(BadInput, CrOnlyLineEndsSplitListAndPage) {
  StartServer();
  WriteFile(folder_ / "cup.jpg", ImageBytes(2000, 4));
  const auto list = WriteList("a@x.test\rb@x.test\rc@x.test\r");
  const auto page = WritePageBytes("<p>one</p>\r<img src=\"cup.jpg\" alt=\"\">\r<p>two</p>");
  const auto result = RunFiles(list, page);

  EXPECT_EQ(input_.pageLines.Count(), 3u);
  EXPECT_EQ(result.outcome, SendRunOutcome::AllSent);
  EXPECT_EQ(recording_.events, (Events{"count:", "count:1", "count:2", "count:3"}));
  ASSERT_EQ(server_->Mails().size(), 3u);
  const std::string parsed = ParsedMail(server_->Mails()[2]);
  EXPECT_NE(parsed.find(testtools::Hex("<p>one</p>\n <img src=\"cid:cup.jpg\" alt=\"\">\n<p>two</p>\n")), std::string::npos)
      << parsed;
  EXPECT_NE(parsed.find(R"("length": 2000)"), std::string::npos) << parsed;
}

// A 10 MB line, with an image reference in its middle, is kept whole and arrives whole.
TEST_F(BadInput, ATenMegabytePageLineArrivesWhole) {
  StartServer();
  WriteFile(folder_ / "cup.jpg", ImageBytes(2000, 6));
  std::string line;
  while (line.size() < (5 << 20)) line += "<span class=\"w\">word</span> ";
  line += R"(<img src="cup.jpg" alt="">)";
  while (line.size() < (10 << 20)) line += " <b>more</b>";
  const auto result = RunFiles(WriteList("a@x.test\r\n"), WritePageBytes(line + "\r\n"));

  EXPECT_EQ(result.outcome, SendRunOutcome::AllSent) << testing::PrintToString(recording_.events);
  TStringList unused;
  WriteFile(folder_ / "expected.html", RewriteLine(line, extensions_, unused) + "\n");  // as the parser ends lines
  const std::string parsed = OnlyMail();
  EXPECT_NE(parsed.find(testtools::Sha256OfFile(folder_ / "expected.html")), std::string::npos);
  EXPECT_NE(parsed.find(R"("content_id": "cup.jpg")"), std::string::npos);
  EXPECT_TRUE(TmpDirIsEmpty());
}

// A 10 MB address cannot go into RCPT TO: the run stops at its line with a clear message. A 10 MB
// display name goes out as a phrase folded into header lines of at most 998 octets.
TEST_F(BadInput, ATenMegabyteAddressIsRefusedAndATenMegabyteNameFolds) {
  StartServer();
  const auto page = WritePageBytes(kPage);
  auto result = RunFiles(WriteList(std::string(10 << 20, 'a') + "@x.test\r\nb@x.test\r\n"), page);
  EXPECT_EQ(result.outcome, SendRunOutcome::SendFailed);
  EXPECT_EQ(recording_.events,
            (Events{"count:", "failure:Failed: Address line 1: '" + std::string(80, 'a') +
                                  "...' is not a mail address: its local part is longer than 64 octets"}));
  EXPECT_TRUE(server_->Mails().empty());

  std::string name;
  while (name.size() < (10 << 20)) name += "Name ";
  recording_.events.clear();
  result = RunFiles(WriteList(name + "<c@x.test>\r\nb@x.test\r\n"), page);
  EXPECT_EQ(result.outcome, SendRunOutcome::AllSent) << testing::PrintToString(recording_.events);
  ASSERT_EQ(server_->Mails().size(), 2u);
  const std::string mail = CaptureServer::ReadFile(server_->Mails()[0]);
  const std::size_t headerEnd = mail.find("\r\n\r\n");
  std::size_t longest = 0;
  for (std::size_t at = 0, end; at < headerEnd; at = end + 2) {
    end = mail.find("\r\n", at);
    longest = std::max(longest, end - at);
  }
  EXPECT_LE(longest, 998u);
  EXPECT_NE(mail.find("Name Name"), std::string::npos);
  EXPECT_TRUE(TmpDirIsEmpty());
}

// A hundred thousand address lines, against a scripted peer that answers ahead and keeps no record
// (the capturing server would take minutes): every line is one mail, counted in turn.
TEST_F(BadInput, AHundredThousandAddressLinesAreAllSent) {
  constexpr std::size_t kLines = 100000;
  std::string listText;
  for (std::size_t i = 0; i < kLines; ++i) listText += "user" + std::to_string(i) + "@x.test\r\n";
  const auto list = WriteList(listText);
  const auto page = WritePageBytes(kPage);

  // The peer answers ahead, a batch of mails at a time (their Rset, Mail from, RCPT, Data and end of
  // data), then reads the batch's mails: the client reads the answers in order all the same, and
  // waits once per batch instead of five times per mail.
  constexpr std::size_t kBatch = 100;
  std::string batchAnswers;
  for (std::size_t i = 0; i < kBatch; ++i) batchAnswers += "250 reset\r\n250 ok\r\n250 ok\r\n354 go\r\n250 queued\r\n";
  using namespace scripted;
  std::vector<Step> script = {Send("220 sink\r\n"), ExpectLine(), Send("250 sink\r\n")};
  for (std::size_t sent = 0; sent < kLines; sent += kBatch) {
    script.push_back(Send(batchAnswers));
    script.insert(script.end(), kBatch, ReadUntil("\r\n.\r\n"));
  }
  script.push_back(ExpectLine());  // Quit
  ScriptedServer sink(std::move(script), {.record = false, .lifetimeMs = 120000});

  // Only the count's last value and how many there were are kept.
  class CountingReport : public SendRunReport {
  public:
    void ShowSentCount(const std::string& text) override {
      last = text;
      ++shown;
    }
    void ShowFailure(const std::string& message) override { failures += message; }
    void ShowError(const std::string& message) override { failures += message; }
    std::string last, failures;
    std::size_t shown = 0;
  } counting;
  report_ = &counting;
  input_.addressLines = LoadMemoLines(list.string());
  input_.pageLines = LoadMemoLines(page.string());
  input_.host = "127.0.0.1";
  input_.portText = std::to_string(sink.Port());
  const auto result = RunSend(smtp_, extensions_, input_, counting);

  EXPECT_EQ(MailCount(input_.addressLines), kLines);
  EXPECT_EQ(result.outcome, SendRunOutcome::AllSent) << counting.failures;
  EXPECT_EQ(result.sent, kLines);
  EXPECT_EQ(counting.shown, kLines + 1);
  EXPECT_EQ(counting.last, std::to_string(kLines));
  EXPECT_TRUE(sink.Finish());  // every transaction and the Quit were played through
}

// An image the writer cannot open is found before the run connects, with the writer's own message:
// nothing is sent, and no command can end up inside a mail's data.
TEST_F(BadInput, AnImageThatIsAFolderIsRefusedBeforeConnecting) {
  StartServer();
  fs::create_directories(folder_ / "pics.jpg");
  const auto result = RunFiles(WriteList("a@x.test\r\nb@x.test\r\n"), WritePageBytes("<img src=\"pics.jpg\" alt=\"\">\r\n"));

  EXPECT_EQ(result.outcome, SendRunOutcome::BadInput);
  EXPECT_EQ(recording_.events, (Events{"count:", "error:Cannot open file pics.jpg: not a regular file"}));
  EXPECT_TRUE(server_->Mails().empty());
  EXPECT_TRUE(TmpDirIsEmpty());
}

// Mode 000 does not keep root from reading, so as root the run is made by an ordinary user.
TEST_F(BadInput, AnUnreadableImageIsRefusedBeforeConnecting) {
  StartServer();
  WriteFile(folder_ / "secret.jpg", ImageBytes(1000, 2));
  ::chmod((folder_ / "secret.jpg").c_str(), 0);
  ::chmod(TmpDir().c_str(), 0777);
  input_.addressLines = {"a@x.test", "b@x.test"};
  input_.pageLines = {R"(<img src="secret.jpg" alt="">)"};
  input_.pageFolder = folder_.string();
  if (::geteuid() != 0)
    Run();
  else if (!RunAsOrdinaryUser())
    GTEST_SKIP() << "root cannot be given up here, and mode 000 does not stop root from reading";
  EXPECT_EQ(recording_.events, (Events{"count:", "error:Cannot open file secret.jpg"}));
  EXPECT_TRUE(server_->Mails().empty());
  EXPECT_TRUE(TmpDirIsEmpty());
}

// The image is there when the message is built and for the first mail, and gone for the second:
// the first mail is stored whole, the second fails and is not stored, and the connection is
// dropped rather than a Quit written where the server reads the mail's text.
TEST_F(BadInput, AnImageThatVanishesDuringTheRunFailsTheNextMail) {
  CaptureOptions options;
  options.wireLog = true;  // to see that nothing but the mail's text followed its Data
  options.sizeLimit = 0;   // no SIZE: a size limit would have the mail measured, and fail, before its Data
  StartServer(options);
  const fs::path image = folder_ / "cup.jpg";
  WriteFile(image, ImageBytes(4000, 8));
  class VanishingReport : public RecordingReport {
  public:
    explicit VanishingReport(fs::path image) : image_(std::move(image)) {}
    void ShowSentCount(const std::string& text) override {
      RecordingReport::ShowSentCount(text);
      if (text == "1") fs::remove(image_);
    }

  private:
    fs::path image_;
  } vanishing(image);
  report_ = &vanishing;
  const auto result = RunFiles(WriteList("a@x.test\r\nb@x.test\r\nc@x.test\r\n"),
                               WritePageBytes("<img src=\"cup.jpg\" alt=\"\">\r\n"));

  EXPECT_EQ(result.outcome, SendRunOutcome::SendFailed);
  EXPECT_EQ(result.sent, 1u);
  EXPECT_EQ(vanishing.events, (Events{"count:", "count:1", "failure:Failed: Cannot open file cup.jpg"}));
  const std::string wire = server_->WireFromClient();
  EXPECT_EQ(wire.find("Quit", wire.rfind("Data\r\n")), std::string::npos) << "dropped, not quit, inside the data";
  const std::string parsed = OnlyMail();
  EXPECT_NE(parsed.find(R"("length": 4000)"), std::string::npos) << parsed;
  EXPECT_TRUE(TmpDirIsEmpty());
}

// Paths are taken as written: ".." climbs out of the page's folder and an absolute path is used as
// it is; both images are attached, with the path as written for their content-id.
TEST_F(BadInput, ImagePathsWithDotDotOrAbsoluteAreAttachedAsWritten) {
  StartServer();
  WriteFile(folder_ / "shared" / "logo.jpg", ImageBytes(1500, 10));
  const fs::path absolute = folder_ / "abs" / "photo.gif";
  WriteFile(absolute, ImageBytes(2500, 11));
  fs::create_directories(folder_ / "site");
  WriteFile(folder_ / "site" / "page.html",
            "<img src=\"../shared/logo.jpg\" alt=\"\">\r\n<img src=\"" + absolute.string() + "\" alt=\"\">\r\n<img src=\"../none.jpg\" alt=\"\">\r\n");
  auto result = RunFiles(WriteList("a@x.test\r\n"), folder_ / "site" / "page.html");
  EXPECT_EQ(result.outcome, SendRunOutcome::BadInput);
  EXPECT_EQ(recording_.events, (Events{"count:", "error:Cannot open file ../none.jpg"}));
  EXPECT_TRUE(server_->Mails().empty());

  recording_.events.clear();
  input_.pageLines.Delete(2);
  result = Run();
  EXPECT_EQ(result.outcome, SendRunOutcome::AllSent) << testing::PrintToString(recording_.events);
  std::string parsed = OnlyMail();
  for (std::size_t fold; (fold = parsed.find(R"(\n )")) != std::string::npos;) parsed.erase(fold, 3);  // unfolded
  EXPECT_NE(parsed.find(R"("content_id": "../shared/logo.jpg")"), std::string::npos) << parsed;
  EXPECT_NE(parsed.find(R"("length": 1500)"), std::string::npos) << parsed;
  EXPECT_NE(parsed.find("\"content_id\": \"" + absolute.string() + "\""), std::string::npos) << parsed;
  EXPECT_NE(parsed.find(R"("length": 2500)"), std::string::npos) << parsed;
  EXPECT_TRUE(TmpDirIsEmpty());
}
