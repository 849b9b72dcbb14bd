/*
 * Checks the main window at rest, with no mail sent and no file dialog opened. The tests take the
 * window from Form() and compare its widgets with fixed values or with the example files. They
 * cover captions, defaults, look, tab order, the list of image extensions and the server fields
 * filled from the environment. Two tests depend on order: the extension list is read before and
 * after close(), and the environment variables must be set before they are applied and unset
 * before the second call.
 */
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "WindowFixture.h"
#include "app/input/MemoText.h"
#include "smtp/IdSMTP.h"

namespace {

TEST_F(WindowTest, StartsWithItsCaptionsDefaultsAndSampleContents) {
  TForm1& form = Form();
  EXPECT_EQ(form.windowTitle(), "Form1");
  EXPECT_EQ(form.Button1->text(), "load mail address");
  EXPECT_EQ(form.Button2->text(), "load html");
  EXPECT_EQ(form.Button3->text(), "send mail");
  EXPECT_EQ(form.Label1->text(), "subject");
  EXPECT_EQ(form.Label2->text(), "smtp host");
  EXPECT_EQ(form.Label3->text(), "smtp port");
  EXPECT_EQ(form.Label4->text(), "from");
  EXPECT_EQ(form.Label5->text(), QString::fromUtf8("全部筆數"));
  EXPECT_EQ(form.Label7->text(), QString::fromUtf8("完成筆數"));
  EXPECT_EQ(form.Edit1->text(), "hello");
  EXPECT_EQ(form.Edit2->text(), "localhost");
  EXPECT_EQ(form.Edit3->text(), "25");
  EXPECT_EQ(form.Edit4->text(), "corvane@localhost");
  EXPECT_EQ(form.Label8->text(), "");
  EXPECT_EQ(form.IdSMTP1->Port, 25);

  // The designed contents: the sample address line, and the sample page with its folder.
  EXPECT_EQ(TForm1::MemoLines(form.Memo1), LoadMemoLines(Source("examples/addresses.txt")));
  EXPECT_EQ(form.PageLines(), LoadMemoLines(Source("examples/page.html")));
  EXPECT_EQ(form.Label6->text(), "1");
  // Comparing as paths rather than strings keeps a doubled separator from failing the test.
  EXPECT_EQ(std::filesystem::path(form.PageFolder), std::filesystem::path(Source("examples")));
}

TEST_F(WindowTest, LooksAsDesigned) {
  TForm1& form = Form();
  // The tolerance leaves room for fonts and styles: widths from 500 to 580 and heights from 390 to
  // 470 pass.
  EXPECT_NEAR(form.width(), 540, 40);
  EXPECT_NEAR(form.height(), 430, 40);
  EXPECT_EQ(form.Memo1->lineWrapMode(), QPlainTextEdit::NoWrap);
  EXPECT_EQ(form.Memo2->lineWrapMode(), QPlainTextEdit::NoWrap);
  EXPECT_TRUE(form.font().bold());
  EXPECT_EQ(form.font().pixelSize(), 11);
  EXPECT_EQ(form.font().families().value(0), "AR PL UMing TW");
  for (QLabel* counter : {form.Label6, form.Label8}) {
    EXPECT_EQ(counter->palette().color(QPalette::Window), QColor(0x80, 0, 0));
    EXPECT_EQ(counter->palette().color(QPalette::WindowText), QColor(Qt::white));
    EXPECT_TRUE(counter->autoFillBackground());
    EXPECT_EQ(counter->alignment(), Qt::AlignCenter);
    // Equal minimum and maximum widths mean a fixed width, so the counter keeps its size as its
    // digits grow.
    EXPECT_EQ(counter->minimumWidth(), counter->maximumWidth());
  }
  // Black captions while a button can be clicked; greyed as the style greys them when it cannot.
  const QColor greyed = QApplication::palette().color(QPalette::Disabled, QPalette::ButtonText);
  // If the style greyed to black, the Disabled check below could not tell a greyed caption from
  // one forced to black, so the test stops here.
  ASSERT_NE(greyed, QColor(Qt::black));
  for (const QPushButton* button : {form.Button1, form.Button2, form.Button3, form.StopButton}) {
    EXPECT_EQ(button->palette().color(QPalette::Active, QPalette::ButtonText), QColor(Qt::black));
    EXPECT_EQ(button->palette().color(QPalette::Inactive, QPalette::ButtonText), QColor(Qt::black));
    EXPECT_EQ(button->palette().color(QPalette::Disabled, QPalette::ButtonText), greyed);
  }
}

TEST_F(WindowTest, TabOrderFollowsTheControls) {
  TForm1& form = Form();
  const std::vector<QWidget*> expected = {form.Button1, form.Memo1, form.Button2,   form.Memo2,
                                          form.Edit1,   form.Edit2, form.Edit3,     form.Edit4,
                                          form.Button3, form.CheckBox1, form.CheckBox2,
                                          form.AttachmentList, form.AttachButton, form.DetachButton};
  std::vector<QWidget*> order;
  // The focus chain is a ring that also holds widgets Tab skips, so the walk starts at Button1,
  // keeps those with a Tab policy and ends on coming back to Button1. The cap of 20 collected
  // widgets, against 14 expected, bounds the walk yet leaves extras visible in a failure.
  QWidget* widget = form.Button1;
  do {
    if (widget->focusPolicy() & Qt::TabFocus) order.push_back(widget);
    widget = widget->nextInFocusChain();
  } while (widget != form.Button1 && order.size() < 20);
  EXPECT_EQ(order, expected);
}

TEST_F(WindowTest, ImageExtensionsLiveFromCreationToClose) {
  ASSERT_NE(Form().ImageExtensions, nullptr);
  EXPECT_EQ(*Form().ImageExtensions, (TStringList{".bmp", ".gif", ".jpeg", ".jpg"}));
  // close() does not destroy the window object here, so the field can still be read afterwards and
  // must then be null.
  Form().close();
  EXPECT_EQ(Form().ImageExtensions, nullptr);
}

}  // namespace

namespace {

TEST_F(WindowTest, TheStartEnvironmentPointsTheWindowAtAServer) {
  qputenv("CORVANE_SMTP_HOST", "127.0.0.1");
  qputenv("CORVANE_SMTP_PORT", "2525");
  ApplyStartEnvironment(Form());
  // The variables belong to the whole process, so they are taken out before anything else can read
  // them; this also sets up the second call below.
  qunsetenv("CORVANE_SMTP_HOST");
  qunsetenv("CORVANE_SMTP_PORT");
  EXPECT_EQ(Form().Edit2->text(), "127.0.0.1");
  EXPECT_EQ(Form().Edit3->text(), "2525");
  ApplyStartEnvironment(Form());  // unset: nothing changes
  EXPECT_EQ(Form().Edit2->text(), "127.0.0.1");
}

}  // namespace
