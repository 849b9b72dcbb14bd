/*
 * Loads address lists and pages through the two load buttons and checks the memos, the line
 * counter, the page's folder and the error boxes. A test first sets the answer of the next file
 * dialog with Choose or Cancel, then clicks; click() runs the handler before it returns, so the
 * results can be read on the next line. Label6 follows the address list only: it changes on a
 * successful load or when the focus leaves the list, and a failed load leaves it alone.
 */
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "WindowFixture.h"
#include "platform/PlatformMessages.h"

namespace {

TEST_F(WindowTest, CancellingEitherDialogChangesNothing) {
  TForm1& form = Form();
  // The state is copied before the clicks, since the sample contents are what a cancelled dialog
  // has to leave in place.
  const QString addresses = form.Memo1->toPlainText(), page = form.Memo2->toPlainText();
  const std::string folder = form.PageFolder;
  Cancel();
  form.Button1->click();
  Cancel();
  form.Button2->click();
  EXPECT_EQ(form.Memo1->toPlainText(), addresses);
  EXPECT_EQ(form.Memo2->toPlainText(), page);
  EXPECT_EQ(form.Label6->text(), "1");
  EXPECT_EQ(form.PageFolder, folder);
  EXPECT_TRUE(Platform().errors.empty());
}

TEST_F(WindowTest, LoadingTheAddressListCountsItsLines) {
  struct Case {
    const char* bytes;
    const char* count;
    TStringList lines;
  };
  // A line break ends a line and does not open another, so "a\nb\n" and "a\r\nb" both count 2. One
  // more break adds an empty line and gives 3, and an empty file counts 0, not 1.
  const Case cases[] = {
      {"a\r\nb\r\n", "2", {"a", "b"}},
      {"a\r\nb\r\n\r\n", "3", {"a", "b", ""}},  // the empty third line counts
      {"a\nb\n", "2", {"a", "b"}},
      {"a\nb\n\n", "3", {"a", "b", ""}},
      {"a\r\nb", "2", {"a", "b"}},
      {"", "0", {}},
  };
  TForm1& form = Form();
  // All cases go through the same window, so each load has to replace the lines of the one before;
  // appending would show from the second case on.
  for (const Case& c : cases) {
    Choose(WriteFile("list.txt", c.bytes));
    form.Button1->click();
    EXPECT_EQ(form.Label6->text(), c.count) << c.bytes;
    EXPECT_EQ(TForm1::MemoLines(form.Memo1), c.lines) << c.bytes;
  }
  EXPECT_TRUE(Platform().errors.empty());
}

TEST_F(WindowTest, TypedAddressesAreCountedWhenTheFocusLeavesTheList) {
  TForm1& form = Form();
  form.show();
  form.activateWindow();
  // Focus events reach a widget only in an active window. Without this wait the counter might
  // never be told that the focus left.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  form.Memo1->setFocus();
  form.Memo1->moveCursor(QTextCursor::End);
  QTest::keyClicks(form.Memo1, "two@example.com");
  QTest::keyClick(form.Memo1, Qt::Key_Return);
  QTest::keyClicks(form.Memo1, "three@example.com");
  // Typing alone does not recount. The sample line plus two typed ones make 3 once Edit1 takes the
  // focus, and the last address counts though no line break follows it.
  EXPECT_EQ(form.Label6->text(), "1");
  form.Edit1->setFocus();
  EXPECT_EQ(form.Label6->text(), "3");

  form.Memo1->setFocus();
  form.Memo1->clear();
  // The old count stays while the focus is in the list, even when the list is empty.
  EXPECT_EQ(form.Label6->text(), "3");
  QTest::keyClick(form.Memo1, Qt::Key_Tab);  // Tab leaves the list like any other control
  EXPECT_EQ(form.Label6->text(), "0");
  EXPECT_EQ(QApplication::focusWidget(), form.Button2);
}

TEST_F(WindowTest, LoadingThePageChangesNoCounterAndRemembersItsFolder) {
  TForm1& form = Form();
  // A value that loading a three-line page would not produce, so any write to this counter shows.
  form.Label8->setText("7");
  const std::string page = WriteFile("site/page.html", "<html>\r\n<img src=\"a.jpg\">\r\n</html>\r\n");
  Choose(page);
  form.Button2->click();
  EXPECT_EQ(form.PageLines(), (TStringList{"<html>", "<img src=\"a.jpg\">", "</html>"}));
  EXPECT_EQ(form.Label6->text(), "1");
  EXPECT_EQ(form.Label8->text(), "7");
  EXPECT_EQ(std::filesystem::path(form.PageFolder), Folder() / "site");

  // A later address list does not move the page's folder.
  Choose(WriteFile("lists/list.txt", "x@example.com\r\n"));
  form.Button1->click();
  EXPECT_EQ(std::filesystem::path(form.PageFolder), Folder() / "site");
}

// Both memos start with the sample contents, so finding them empty proves that the failed load
// cleared them. The counter then still says 1 beside an empty list, and this is the expected
// state.
TEST_F(WindowTest, AMissingFileEmptiesTheMemoAndKeepsTheCounter) {
  TForm1& form = Form();
  const std::string missing = (Folder() / "missing.txt").string();
  Choose(missing);
  form.Button1->click();
  Choose(missing);
  form.Button2->click();
  const QString message = QString::fromStdString(Format(SFOpenError, {missing}));
  EXPECT_EQ(Platform().errors, (std::vector<QString>{message, message}));
  EXPECT_TRUE(form.Memo1->toPlainText().isEmpty());
  EXPECT_TRUE(form.Memo2->toPlainText().isEmpty());
  EXPECT_EQ(form.Label6->text(), "1");
}

// A list saved as "UTF-8 with BOM": the mark is no part of the first address. The page keeps it.
TEST_F(WindowTest, TheAddressListDropsAUtf8ByteOrderMark) {
  TForm1& form = Form();
  // The literal is split because a hex escape takes every hex digit that follows: joined, the "a"
  // of "alice" would become part of \xBF.
  Choose(WriteFile("list.txt", "\xEF\xBB\xBF" "alice@example.com\r\nbob@example.com\r\n"));
  form.Button1->click();
  EXPECT_EQ(TForm1::MemoLines(form.Memo1), (TStringList{"alice@example.com", "bob@example.com"}));
  EXPECT_EQ(form.Label6->text(), "2");
  EXPECT_TRUE(Platform().errors.empty());
}

// UTF-16 or a NUL byte would load as a text cut short: the error box names the file and the line,
// the memo stays empty and the counter keeps its value.
TEST_F(WindowTest, AUtf16OrNulFileLoadsNothing) {
  TForm1& form = Form();
  const std::string list = WriteFile("utf16.txt", std::string("\xFF\xFE" "a\0@\0b\0", 8));
  const std::string page = WriteFile("page.html", std::string("<p>\r\na\0b</p>", 12));
  Choose(list);
  form.Button1->click();
  Choose(page);
  form.Button2->click();
  const QString advice = "; save it as UTF-8 or in the system code page";
  const std::vector<QString> errors = {
      QString::fromStdString("Cannot load " + list + ": line 1 starts with a UTF-16 byte-order mark") + advice,
      QString::fromStdString("Cannot load " + page + ": line 2 holds a NUL byte") + advice};
  EXPECT_EQ(Platform().errors, errors);
  EXPECT_TRUE(form.Memo1->toPlainText().isEmpty());
  EXPECT_TRUE(form.Memo2->toPlainText().isEmpty());
  EXPECT_EQ(form.Label6->text(), "1");
}

}  // namespace
