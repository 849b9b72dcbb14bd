#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <cstdio>

#include "WindowFixture.h"
#include "app/page/InlineImages.h"
#include "app/input/MemoText.h"
#include "support/CaptureServer.h"
#include "support/LocaleGuard.h"
#include "support/TestTools.h"

namespace {

// Records the counter's text each time it is painted.
class PaintLog : public QObject {
public:
  std::vector<QString> texts;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) texts.push_back(static_cast<QLabel*>(watched)->text());
    return false;
  }
};

// The field of the first leaf of the given content type in parse_mail.py's JSON (leaves hold no
// nested objects, so the leaf ends at the next "}").
std::string LeafField(const std::string& json, const std::string& contentType, const std::string& field) {
  const std::size_t leaf = json.find("\"content_type\": \"" + contentType + "\"");
  if (leaf == std::string::npos) return {};
  const std::string key = "\"" + field + "\": ";
  std::size_t at = json.find(key, leaf);
  if (at == std::string::npos || at > json.find('}', leaf)) return {};
  at += key.size();
  if (json[at] == '"') ++at;
  return json.substr(at, json.find_first_of("\",}", at) - at);
}

class SendTest : public WindowTest {
protected:
  void PointAt(const CaptureServer& server, const char* addresses) {
    Form().Edit2->setText("127.0.0.1");
    Form().Edit3->setText(QString::number(server.Port()));
    Form().Memo1->setPlainText(addresses);
  }
};

// The counter is painted as the mails go out, in order, at most once a frame (mails to a local
// server share frames), and ends at the count.
TEST_F(SendTest, CountsTheMailsAsTheyGoOut) {
  CaptureServer server;
  TForm1& form = Form();
  PointAt(server, "one@example.com\ntwo@example.com\nthree@example.com");
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  PaintLog paints;
  form.Label8->installEventFilter(&paints);
  form.Button3->click();

  std::vector<QString> counted;
  std::copy_if(paints.texts.begin(), paints.texts.end(), std::back_inserter(counted),
               [](const QString& text) { return !text.isEmpty(); });
  ASSERT_FALSE(counted.empty());
  EXPECT_EQ(counted.back(), "3");
  for (std::size_t i = 1; i < counted.size(); ++i) EXPECT_LT(counted[i - 1].toInt(), counted[i].toInt());
  EXPECT_EQ(form.Label8->text(), "3");
  ASSERT_EQ(server.Mails().size(), 3u);
  EXPECT_NE(CaptureServer::ReadFile(server.Outbox() / "0003.json").find("three@example.com"), std::string::npos);
  EXPECT_TRUE(Platform().messages.empty());
  EXPECT_TRUE(Platform().errors.empty());
}

TEST_F(SendTest, ARefusedRecipientEndsTheRunWithTheFailureBox) {
  CaptureServer server({"two@example.com"});
  TForm1& form = Form();
  PointAt(server, "one@example.com\ntwo@example.com\nthree@example.com");
  form.Button3->click();
  ASSERT_EQ(Platform().messages.size(), 1u);
  EXPECT_TRUE(Platform().messages[0].startsWith("Failed: ")) << Platform().messages[0].toStdString();
  EXPECT_TRUE(Platform().messages[0].contains("Recipient address rejected")) << Platform().messages[0].toStdString();
  EXPECT_EQ(form.Label8->text(), "1");
  EXPECT_EQ(server.Mails().size(), 1u);
  EXPECT_TRUE(Platform().errors.empty());
}

// Nothing goes when the server cannot be reached: the box names it, the counter, the bar and the
// status line agree on none of three, and every line of the results says why it was not sent.
TEST_F(SendTest, AFailedConnectionNamesTheServerAndEveryLineCarriesTheReason) {
  TForm1& form = Form();
  const QString relay = QString("127.0.0.1:%1").arg(testtools::ClosedPort());
  form.Edit2->setText("127.0.0.1");
  form.Edit3->setText(relay.section(':', 1));
  form.Memo1->setPlainText("one@example.com\ntwo@example.com\nthree@example.com");
  form.Button3->click();
  EXPECT_EQ(Platform().errors,
            (std::vector<QString>{"Cannot connect to " + relay + ": Socket Error # 10061\r\nConnection refused."}));
  EXPECT_TRUE(Platform().messages.empty());
  EXPECT_EQ(form.Label8->text(), "0");
  EXPECT_EQ(form.ProgressBar1->maximum(), 3);
  EXPECT_EQ(form.ProgressBar1->value(), 0);
  EXPECT_EQ(form.ProgressLabel->text(), "Ended early: 0 of 3 mails delivered.");
  ASSERT_EQ(form.Results.Rows().size(), 3u);
  for (const TResultRow& row : form.Results.Rows()) {
    EXPECT_EQ(row.status, SNotSent);
    EXPECT_EQ(QString::fromStdString(row.reply), Platform().errors.front()) << row.line;
  }
}

TEST_F(SendTest, ABadPortEndsTheClickWithTheErrorBox) {
  Form().Edit3->setText("abc");
  Form().Button3->click();
  EXPECT_EQ(Platform().errors, (std::vector<QString>{"'abc' is not a valid integer value"}));
}

// The page and its picture are sent as they are on disk, though Big5 is not the system's code page.
TEST_F(SendTest, ABig5PageLoadedOnAUtf8SystemGoesOutByteForByte) {
  LocaleGuard utf8({"en", "US", "UTF-8"});
  const std::string pageBytes = CaptureServer::ReadFile(Source("examples/page.html"));
  const std::string pictureBytes = CaptureServer::ReadFile(Source("examples/cup.jpg"));
  const std::string pictureSha = testtools::Sha256OfFile(Source("examples/cup.jpg"));
  Choose(WriteFile("shop/page.html", pageBytes));
  WriteFile("shop/cup.jpg", pictureBytes);
  TForm1& form = Form();
  form.Button2->click();
  CaptureServer server;
  PointAt(server, "big5@example.com");
  form.Button3->click();
  ASSERT_TRUE(Platform().messages.empty() && Platform().errors.empty());
  ASSERT_EQ(server.Mails().size(), 1u);

  TStringList imageFiles;
  std::string expected;
  for (const std::string& line : MemoLines(pageBytes))
    expected += RewriteLine(line, BuildImageExtensions(), imageFiles) + "\n";  // the parser's line ends
  ASSERT_EQ(imageFiles, TStringList{"cup.jpg"});
  const std::string json = testtools::ParsedMail(server.Mails()[0]);
  const std::string html = LeafField(json, "text/html", "text_hex");
  EXPECT_EQ(html, testtools::Hex(expected)) << json;
  EXPECT_EQ(LeafField(json, "image/jpeg", "sha256"), pictureSha) << json;
}

}  // namespace

namespace {

const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "picture";

// The classic rules stay the default; before a run that would leave images behind the window asks.
TEST_F(SendTest, AsksBeforeSendingAPageWhoseImagesTheClassicRulesMiss) {
  Choose(WriteFile("news/page.html", "<html>\n<p><img src=\"logo.png\"></p>\n</html>\n"));
  WriteFile("news/logo.png", kPng);
  TForm1& form = Form();
  form.Button2->click();
  CaptureServer server;
  PointAt(server, "one@example.com");

  form.Button3->click();  // the operator cancels
  ASSERT_EQ(Platform().confirmations.size(), 1u);
  EXPECT_EQ(Platform().confirmations[0].toStdString(),
            "These images of the page are not attached; recipients will see broken images:\n\nline 2: logo.png\n\n"
            "\"HTML-aware images\" attaches them.");
  EXPECT_TRUE(server.Mails().empty());
  EXPECT_EQ(form.Label8->text(), "");

  Platform().sendAnyway = true;
  form.Button3->click();
  EXPECT_EQ(Platform().confirmations.size(), 2u);
  ASSERT_EQ(server.Mails().size(), 1u);  // as the classic rules always sent it: no image part
  EXPECT_EQ(LeafField(testtools::ParsedMail(server.Mails()[0]), "image/png", "content_type"), "");
  EXPECT_TRUE(Platform().messages.empty() && Platform().errors.empty());
}

// The classic rules send a file from outside the page's folder as they always did, once the
// operator has seen where it resolves.
TEST_F(SendTest, AsksBeforeSendingAnImageFromOutsideThePageFolder) {
  Choose(WriteFile("news/page.html", "<p><img src=\"../shared/mark.gif\" alt=\"\"></p>\n"));
  WriteFile("shared/mark.gif", "GIF89a");
  TForm1& form = Form();
  form.Button2->click();
  CaptureServer server;
  PointAt(server, "one@example.com");

  form.Button3->click();  // the operator cancels
  ASSERT_EQ(Platform().confirmations.size(), 1u);
  const std::string mark = std::filesystem::canonical(Folder() / "shared/mark.gif").string();
  EXPECT_EQ(Platform().confirmations[0].toStdString(),
            "These images lie outside the page's folder; every mail carries them:\n\nline 1: ../shared/mark.gif is " +
                mark + "\n\n\"HTML-aware images\" refuses them.");
  EXPECT_TRUE(server.Mails().empty());

  Platform().sendAnyway = true;
  form.Button3->click();
  ASSERT_EQ(server.Mails().size(), 1u);
  const std::string parsed = testtools::ParsedMail(server.Mails()[0]);
  EXPECT_NE(parsed.find("mark.gif"), std::string::npos) << parsed;
}

TEST_F(SendTest, HtmlAwareImagesGoInlineAndOutsideImagesNeedTheSecondBox) {
  Choose(WriteFile("news/page.html", "<p><img src=\"logo.png\"><img src='../shared/mark.png'></p>\n"));
  WriteFile("news/logo.png", kPng);
  WriteFile("shared/mark.png", kPng + "2");
  TForm1& form = Form();
  form.Button2->click();
  CaptureServer server;
  PointAt(server, "one@example.com");
  EXPECT_FALSE(form.CheckBox2->isEnabled());
  form.CheckBox1->setChecked(true);
  EXPECT_TRUE(form.CheckBox2->isEnabled());

  form.Button3->click();
  EXPECT_EQ(Platform().errors,
            (std::vector<QString>{"Line 1: image file ../shared/mark.png lies outside the page's folder"}));
  EXPECT_TRUE(server.Mails().empty());

  form.CheckBox2->setChecked(true);
  form.Button3->click();
  EXPECT_TRUE(Platform().confirmations.empty());
  ASSERT_EQ(server.Mails().size(), 1u);
  const std::string json = testtools::ParsedMail(server.Mails()[0]);
  EXPECT_EQ(LeafField(json, "image/png", "filename"), "logo.png") << json;
  const std::string contentId = LeafField(json, "image/png", "content_id");
  ASSERT_TRUE(contentId.starts_with("<img1.")) << json;
  const std::string html = LeafField(json, "text/html", "text_hex");
  EXPECT_NE(html.find(testtools::Hex("src=\"cid:" + contentId.substr(1, contentId.size() - 2) + "\"")), std::string::npos);
}

}  // namespace
