#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include "RunFixture.h"
#include "support/TestTools.h"

namespace {

// Files in the attachment list go with every mail as attachments, as the command's --attach sends
// them; a file is listed once, and "remove" takes the selected ones off.
TEST_F(RunTest, TheAttachmentListsFilesGoWithEveryMail) {
  CaptureServer server;
  TForm1& form = Form();
  PointAt(server, Addresses(2));
  const std::string pdf = WriteFile("docs/prices.pdf", "%PDF-1.4\n1 0 obj << >> endobj\ntrailer << >>\n%%EOF\n");
  const std::string notes = WriteFile("docs/notes.txt", "notes\n");
  for (const std::string& file : {pdf, notes, pdf}) {
    Choose(file);
    form.AttachButton->click();
  }
  ASSERT_EQ(form.AttachmentList->count(), 2);
  EXPECT_EQ(form.AttachmentList->item(0)->text(), "prices.pdf");
  form.AttachmentList->item(1)->setSelected(true);
  form.DetachButton->click();
  EXPECT_EQ(form.AttachedFiles(), std::vector<std::string>{pdf});

  form.Button3->click();
  ASSERT_EQ(server.Mails().size(), 2u);
  for (const auto& mail : server.Mails()) {
    const std::string parsed = testtools::ParsedMail(mail.string());
    EXPECT_NE(parsed.find("\"content_type\": \"multipart/mixed\""), std::string::npos) << parsed;
    EXPECT_NE(parsed.find("\"content_type\": \"application/pdf\", \"charset\": null, \"content_id\": null, "
                          "\"disposition\": \"attachment\", \"filename\": \"prices.pdf\""),
              std::string::npos)
        << parsed;
    EXPECT_EQ(parsed.find("notes.txt"), std::string::npos) << parsed;
  }
}

// "send mail" shows what the content check finds in a send-anyway box: cancel sends nothing, send
// anyway sends. What only the command's options mend (a Message-ID, DKIM) is not in it, and a page
// with nothing to report goes without a box.
TEST_F(RunTest, TheContentCheckIsShownBeforeSendingAndTheOperatorDecides) {
  CaptureServer server;
  TForm1& form = Form();
  PointAt(server, Addresses(2));
  form.CheckAction->setChecked(true);
  form.Memo2->setPlainText("<p><a href=\"file:///home/me/prices.pdf\">prices</a></p>\n<img src=\"cup.jpg\">\n");
  form.PageFolder = Source("examples");
  form.Button3->click();
  ASSERT_EQ(Platform().confirmations.size(), 1u);
  const QString box = Platform().confirmations[0];
  EXPECT_TRUE(box.startsWith("The check before sending found:\n")) << box.toStdString();
  EXPECT_TRUE(box.contains("\nerror: the link 'file:///home/me/prices.pdf' points at a file on this machine"))
      << box.toStdString();
  EXPECT_TRUE(box.contains("\nwarning: the image 'cup.jpg' has no alt text")) << box.toStdString();
  EXPECT_FALSE(box.contains("DKIM") || box.contains("Message-ID") || box.contains("--")) << box.toStdString();
  EXPECT_TRUE(server.Mails().empty());

  Platform().sendAnyway = true;
  form.Button3->click();
  EXPECT_EQ(Platform().confirmations.size(), 2u);
  EXPECT_EQ(server.Mails().size(), 2u);

  form.Memo2->setPlainText("<p>Spring offers</p>\n");
  form.Button3->click();
  EXPECT_EQ(Platform().confirmations.size(), 2u);
  EXPECT_EQ(server.Mails().size(), 4u);
}

// The check runs off the window's thread: over a list of 100,000 lines the window takes its events
// and says it is checking, with "send mail" off and stop on. Its box then names what the whole list
// holds (the last line repeats the first), and cancel sends nothing. Stop during the check cancels
// it, and so does closing the window, which then closes: no box, nothing sent.
TEST_F(RunTest, TheContentCheckRunsWhileTheWindowAnswers) {
  CaptureServer server;
  TForm1& form = Form();
  PointAt(server, Addresses(100000) + "USER1@example.com\n");
  form.CheckAction->setChecked(true);
  form.Memo2->setPlainText("<p>Spring offers</p>\n");
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  struct Seen {
    bool checking = false, told = false, sendOff = false, stopOn = false;
  } seen;
  std::function<void()> duringCheck;
  const TickRecorder ticks([&] {
    if (!form.Checking() || seen.checking) return;
    seen = {true, form.ProgressLabel->text().startsWith("Checking the page"), !form.Button3->isEnabled(),
            form.StopButton->isEnabled()};
    if (duringCheck) duringCheck();
  });
  const auto expectSeen = [&] {
    EXPECT_TRUE(seen.checking);
    EXPECT_TRUE(seen.told);
    EXPECT_TRUE(seen.sendOff);
    EXPECT_TRUE(seen.stopOn);
  };

  form.Button3->click();
  expectSeen();
  ASSERT_EQ(Platform().confirmations.size(), 1u);
  const QString box = Platform().confirmations[0];
  EXPECT_TRUE(box.startsWith("The check before sending found:\n")) << box.toStdString();
  EXPECT_TRUE(box.contains("\nwarning: line 100001: USER1@example.com is on line 1 already and gets the mail twice"))
      << box.toStdString();
  EXPECT_TRUE(form.ProgressLabel->text().isEmpty() && form.Button3->isEnabled() && !form.StopButton->isEnabled());

  seen = {};
  duringCheck = [&] { form.StopButton->click(); };
  form.Button3->click();
  expectSeen();
  EXPECT_EQ(Platform().confirmations.size(), 1u);
  EXPECT_TRUE(form.isVisible());

  seen = {};
  duringCheck = [&] { form.close(); };
  form.Button3->click();
  expectSeen();
  EXPECT_EQ(Platform().confirmations.size(), 1u);
  EXPECT_FALSE(form.isVisible());
  EXPECT_TRUE(server.Mails().empty());
}

}  // namespace
