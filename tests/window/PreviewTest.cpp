/*
 * Loads a page with a picture, opens the preview on it and sends one test mail to a capture
 * server. The page is loaded before the preview opens, because its folder is where the relative
 * picture path is looked up.
 */
#include <QAction>
#include <QImage>
#include <QPushButton>
#include <QTextBrowser>

#include "RunFixture.h"
#include "app/window/PreviewDialog.h"

namespace {

// The page as recipients see it: its own pictures from its folder; a test mail to one address
// leaves the run's counters alone.
TEST_F(RunTest, ThePreviewShowsThePageWithItsPicturesAndSendsATest) {
  QImage picture(4, 3, QImage::Format_RGB32);
  picture.fill(Qt::red);
  const std::string page = WriteFile("news/page.html", "<h1>Spring sale</h1>\n<p><img src=\"pics/logo.png\"></p>\n");
  // Saving does not create folders, so if the first try fails the folder is made and the picture
  // saved again.
  ASSERT_TRUE(picture.save(QString::fromStdString((Folder() / "news/pics/logo.png").string())) ||
              (std::filesystem::create_directories(Folder() / "news/pics") &&
               picture.save(QString::fromStdString((Folder() / "news/pics/logo.png").string()))));
  Choose(page);
  TForm1& form = Form();
  form.Button2->click();
  CaptureServer server;
  PointAt(server, "one@example.com\ntwo@example.com");
  // A marker no single test mail would produce, so a touched counter shows at the end.
  form.Label8->setText("7");

  form.PreviewAction->trigger();
  TPreviewDialog& preview = *form.Preview();
  ASSERT_TRUE(preview.isVisible());
  EXPECT_TRUE(preview.Page->toPlainText().contains("Spring sale"));
  const QVariant image = preview.Page->document()->resource(QTextDocument::ImageResource, QUrl("pics/logo.png"));
  ASSERT_TRUE(image.isValid());
  // The odd size identifies the picture as the one written above and not a placeholder.
  EXPECT_EQ(image.value<QImage>().size(), QSize(4, 3));

  EXPECT_FALSE(preview.SendTest->isEnabled());
  // The surrounding spaces must not reach the message, which names the bare address.
  preview.TestAddress->setText(" tester@example.com ");
  ASSERT_TRUE(preview.SendTest->isEnabled());
  preview.SendTest->click();
  // Two addresses are in the list, so exactly one mail shows that the list was not used.
  ASSERT_EQ(server.Mails().size(), 1u);
  EXPECT_NE(CaptureServer::ReadFile(server.Mails()[0]).find("tester@example.com"), std::string::npos);
  EXPECT_EQ(Platform().messages, (std::vector<QString>{"Test mail sent to tester@example.com."}));
  EXPECT_EQ(form.Label8->text(), "7");
  EXPECT_TRUE(form.Results.Empty() || form.Results.Rows().size() == 1u);
}

}  // namespace
