// The page box and the preview show a page in the charset it declares, whatever the desktop's code
// page; the mail keeps the bytes loaded. What a code page cannot write is named before sending.
#include <QAction>
#include <QPushButton>
#include <QTextBrowser>

#include "RunFixture.h"
#include "app/input/MemoText.h"
#include "app/window/PreviewDialog.h"
#include "support/LocaleGuard.h"

namespace {

const std::string kBig5Page = "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=big5\">\n"
                              "<h1>\xb7\x73\xab\x7e</h1>\n";  // 新品

TEST_F(RunTest, ABig5PageIsShownInItsCharsetOnAUtf8Desktop) {
  const LocaleGuard utf8({"en", "US", "UTF-8"});
  Choose(WriteFile("page.html", kBig5Page));
  TForm1& form = Form();
  form.Button2->click();
  EXPECT_TRUE(form.Memo2->toPlainText().contains(QString::fromUtf8("<h1>新品</h1>"))) << form.Memo2->toPlainText().toStdString();
  EXPECT_EQ(form.PageCodePage(), "big5");
  EXPECT_EQ(form.PageLines(), MemoLines(kBig5Page));
  form.PreviewAction->trigger();
  EXPECT_TRUE(form.Preview()->Page->toPlainText().contains(QString::fromUtf8("新品")));

  // A page that declares a charset iconv does not know is shown in the desktop's code page.
  Choose(WriteFile("odd.html", "<meta charset=\"x-no-such\">\n<p>caf\xc3\xa9</p>\n"));
  form.Button2->click();
  EXPECT_EQ(form.PageCodePage(), "UTF-8");
  EXPECT_TRUE(form.Memo2->toPlainText().contains(QString::fromUtf8("café")));
}

// The page's characters are written in its charset, the subject's and the sender's in the desktop's
// code page: each field names what its code page has no bytes for, and cancelling sends nothing.
TEST_F(RunTest, CharactersTheCodePageCannotWriteAreNamedBeforeSending) {
  const LocaleGuard big5({"zh", "TW", "Big5"});
  CaptureServer server;
  TForm1& form = Form();
  Choose(WriteFile("page.html", kBig5Page));
  form.Button2->click();
  PointAt(server, "one@example.com");
  form.Edit1->setText(QString::fromUtf8("新品 ☺"));
  form.Memo2->appendPlainText(QString::fromUtf8("<p>😀 ☺ 😀</p>"));
  form.Button3->click();
  ASSERT_EQ(Platform().confirmations.size(), 1u);
  EXPECT_EQ(Platform().confirmations[0],
            QString::fromUtf8("These characters cannot be written in the code page they go out in; recipients would "
                              "see \"?\":\n\nsubject (Big5): ☺ U+263A\npage (big5): 😀 U+1F600, ☺ U+263A"));
  EXPECT_TRUE(server.Mails().empty());

  form.Edit1->setText(QString::fromUtf8("新品"));
  Choose(WriteFile("page.html", kBig5Page));
  form.Button2->click();
  form.Button3->click();
  EXPECT_EQ(Platform().confirmations.size(), 1u);  // nothing left to name
  EXPECT_EQ(server.Mails().size(), 1u);
}

// A UTF-8 file that declares Big5 goes out as loaded, which recipients' Big5 reading garbles: its
// characters are named before sending, as the command names them.
TEST_F(RunTest, APagesCharactersWrittenInUtf8RatherThanItsCharsetAreNamedBeforeSending) {
  const LocaleGuard big5({"zh", "TW", "Big5"});
  CaptureServer server;
  TForm1& form = Form();
  Choose(WriteFile("page.html", "<meta charset=\"big5\">\n<h1>\xe6\x96\xb0\xe5\x93\x81 \xb7\x73</h1>\n"));  // 新品 in UTF-8, 新 in Big5
  form.Button2->click();
  PointAt(server, "one@example.com");
  form.Button3->click();  // cancelled: the answer is "cancel" unless a test says otherwise
  ASSERT_EQ(Platform().confirmations.size(), 1u);
  EXPECT_EQ(Platform().confirmations[0],
            QString::fromUtf8("These characters of the page are written in UTF-8, not in its charset; recipients would "
                              "see them garbled (save the page in its charset, or declare UTF-8 in it):\n\n"
                              "page (big5): 新 U+65B0, 品 U+54C1"));
  EXPECT_TRUE(server.Mails().empty());

  Platform().sendAnyway = true;
  form.Button3->click();
  ASSERT_EQ(server.Mails().size(), 1u);  // sent as loaded
  EXPECT_NE(CaptureServer::ReadFile(server.Mails().front()).find("=E6=96=B0=E5=93=81 =B7s"), std::string::npos);  // quoted-printable
}

}  // namespace
