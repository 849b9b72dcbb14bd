/*
 * Drives the suppression dialog through its buttons and its search, then checks the outcome in the
 * table model, in the boxes the scripted platform recorded and in the store file itself. The
 * fixture points XDG_DATA_HOME into the test's folder before the dialog opens, so the dialog and
 * the stores opened with StorePath() share one file. Files to import or export are queued with
 * Choose() before the click that asks for them.
 */
#include <QAction>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>

#include "WindowFixture.h"
#include "app/suppression/SuppressionStore.h"
#include "app/window/SuppressionsDialog.h"
#include "app/window/SuppressionsModel.h"
#include "support/CaptureServer.h"
#include "support/EnvironmentGuard.h"

namespace {

// The window's store is the default one, under a data folder of the test's own.
class SuppressionsTest : public WindowTest {
protected:
  void SetUp() override {
    WindowTest::SetUp();
    // Set after the base SetUp, because Folder() is empty until then, and before Open() makes the
    // dialog look for its store.
    data_.emplace("XDG_DATA_HOME", (Folder() / "data").c_str());
  }
  void TearDown() override {
    // The guard goes first, while the folder it names still exists.
    data_.reset();
    WindowTest::TearDown();
  }
  static std::string StorePath() { return TSuppressionStore::DefaultPath(); }
  TSuppressionsDialog& Open() {
    Form().SuppressionsAction->trigger();
    TSuppressionsDialog& dialog = *Form().Suppressions();
    // EXPECT, not ASSERT: a failing ASSERT returns without a value, which does not compile in a
    // function returning a reference.
    EXPECT_TRUE(dialog.isVisible());
    return dialog;
  }
  static std::vector<std::string> Shown(const TSuppressionsDialog& dialog) {
    std::vector<std::string> entries;
    // Lists just the rows fetched so far, so a long store comes back in part.
    for (int row = 0; row < dialog.Model->rowCount(); ++row) entries.push_back(dialog.Model->Entry(row).entry);
    return entries;
  }
  static void Select(TSuppressionsDialog& dialog, int row) {
    dialog.Table->selectionModel()->setCurrentIndex(dialog.Model->index(row, 0),
                                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }

private:
  std::optional<EnvironmentGuard> data_;
};

// A store longer than a page shows its first page and reads on as the view asks; a search asks the
// store. Adding, removing and "why" work on the store a run reads, with the evidence of each event.
TEST_F(SuppressionsTest, ShowsTheStoreAPageAtATimeAndSearchesAddsRemovesAndExplains) {
  {
    // The inner scope ends this store before the dialog opens the same file.
    TSuppressionStore store(StorePath());
    std::vector<std::string> many;
    // These are user1000 to user1449; with the two entries below the store holds 450 + 1 + 1 =
    // 452.
    for (int i = 0; i < 450; ++i) many.push_back("user" + std::to_string(1000 + i) + "@example.com");
    store.Add(many, TSuppressionReason::Imported, "old.txt");
    store.Add({"gone@bounce.example"}, TSuppressionReason::HardBounce, "bounce",
              {"<m1@example.net>", "550 5.1.1", "no such user", 4, 17});
    store.Add({"@spam.example"}, TSuppressionReason::Complaint, "abuse desk");
  }
  TSuppressionsDialog& dialog = Open();
  EXPECT_EQ(dialog.Model->rowCount(), static_cast<int>(TSuppressionsModel::PageSize));
  // The empty braces stand for the invalid index, the root of a flat table.
  EXPECT_TRUE(dialog.Model->canFetchMore({}));
  while (dialog.Model->canFetchMore({})) dialog.Model->fetchMore({});
  EXPECT_EQ(dialog.Model->rowCount(), 452);
  EXPECT_EQ(dialog.Summary->text(), "452 entries");

  // Matches user1040 to user1049 whatever the case, hence ten rows.
  dialog.SearchText->setText("USER104");
  dialog.Search();
  EXPECT_EQ(Shown(dialog).size(), 10u);
  EXPECT_EQ(Shown(dialog).front(), "user1040@example.com");
  dialog.SearchText->setText("bounce");
  dialog.Search();
  // ASSERT, since selecting row 0 makes sense only if the search left this entry.
  ASSERT_EQ(Shown(dialog), std::vector<std::string>{"gone@bounce.example"});
  Select(dialog, 0);
  const QString why = dialog.Why->toPlainText();
  // A time follows "first ", so the text is checked in two pieces around it.
  EXPECT_TRUE(why.startsWith("gone@bounce.example is suppressed: hard-bounce, by bounce, first ")) << why.toStdString();
  EXPECT_TRUE(why.contains("; message <m1@example.net>; 550 5.1.1 no such user; campaign 4 line 17")) << why.toStdString();

  // Only @spam.example is stored, and the table still shows the "bounce" result, so the answer
  // cannot come from a visible row.
  dialog.EntryText->setText("someone@SPAM.example");
  dialog.WhyButton->click();
  EXPECT_TRUE(dialog.Why->toPlainText().startsWith("someone@spam.example is suppressed by its domain @spam.example: complaint"))
      << dialog.Why->toPlainText().toStdString();

  dialog.SearchText->clear();
  dialog.EntryText->setText("New.Reader@EXAMPLE.org");
  dialog.AddButton->click();
  EXPECT_TRUE(dialog.EntryText->text().isEmpty());
  // A second store on the same path, so the checks read what the dialog wrote and not the dialog's
  // own rows.
  TSuppressionStore store(StorePath());
  // The domain was typed in capitals and is found in lower case, while the local part keeps its
  // capitals.
  ASSERT_TRUE(store.Find("New.Reader@example.org"));
  EXPECT_EQ(store.Find("New.Reader@example.org")->reason, TSuppressionReason::Manual);

  dialog.SearchText->setText("spam");
  dialog.Search();
  // Select-all reaches just the rows the "spam" search left, so the other entries stay.
  dialog.Table->selectAll();
  dialog.RemoveButton->click();
  EXPECT_FALSE(store.Find("@spam.example"));
  EXPECT_TRUE(Shown(dialog).empty());
  // The entry is gone but its events remain, the removal being the last.
  EXPECT_EQ(store.Events("@spam.example").back().action, "removed");

  dialog.EntryText->setText("not an address");
  dialog.AddButton->click();
  // Exactly one error also shows that none of the earlier steps raised a box.
  ASSERT_EQ(Platform().errors.size(), 1u);
  EXPECT_TRUE(Platform().errors[0].startsWith("'not an address' is neither an address nor @domain")) << Platform().errors[0].toStdString();
}

// Import takes what `corvane suppress import` takes: one entry a line, or a CSV column; a file
// with a bad line imports nothing and names it. Export writes the whole store as CSV.
TEST_F(SuppressionsTest, ImportsAFileWholeOrNotAtAllAndExportsTheStore) {
  TSuppressionsDialog& dialog = Open();
  Choose(WriteFile("list.txt", "# readers who left\nOne@Example.com\n\n@Old.Example\n"));
  dialog.ImportButton->click();
  // The comment and the blank line are skipped, domains become lower case, and the domain entry is
  // listed first although the file has it last.
  EXPECT_EQ(Shown(dialog), (std::vector<std::string>{"@old.example", "One@example.com"}));

  dialog.ImportColumn->setText("mail");
  Choose(WriteFile("list.csv", "name,mail\nAnn,ann@example.com\nBob,\n"));
  dialog.ImportButton->click();
  // Bob's empty cell adds nothing and raises no error: 2 + 1 = 3.
  EXPECT_EQ(Shown(dialog).size(), 3u);

  dialog.ImportColumn->clear();
  // The good first line is what proves the rule: were lines stored as they are read, the count
  // below would be 4.
  Choose(WriteFile("bad.txt", "fine@example.com\nno address here\n"));
  dialog.ImportButton->click();
  ASSERT_EQ(Platform().errors.size(), 1u);
  EXPECT_TRUE(Platform().errors[0].startsWith("Line 2 of ")) << Platform().errors[0].toStdString();
  EXPECT_EQ(Shown(dialog).size(), 3u);

  const std::string csv = (Folder() / "export.csv").string();
  // The save dialog takes its answer from the same queue as the open dialog.
  Choose(csv);
  dialog.ExportButton->click();
  const std::string exported = CaptureServer::ReadFile(csv);
  EXPECT_TRUE(exported.starts_with("entry,reason,source,first_time,last_time\r\n@old.example,imported,")) << exported;
  // The leading line break pins the address to the start of a row.
  EXPECT_NE(exported.find("\r\nann@example.com,imported,"), std::string::npos) << exported;
  // One header and three entries, each ended by a line break.
  EXPECT_EQ(std::ranges::count(exported, '\n'), 4);
}

// A file that is no store is told and left as it is; the window offers nothing to change.
TEST_F(SuppressionsTest, AFileThatIsNoStoreIsRefusedAndLeftAlone) {
  const std::string garbage(4096, 'x');
  // Must be in place before Open(), at the path StorePath() gives; the last check reads it back
  // from there.
  WriteFile("data/corvane/corvane.sqlite", garbage);
  TSuppressionsDialog& dialog = Open();
  ASSERT_EQ(Platform().errors.size(), 1u);
  EXPECT_TRUE(Platform().errors[0].contains("corvane.sqlite")) << Platform().errors[0].toStdString();
  EXPECT_FALSE(dialog.AddButton->isEnabled());
  EXPECT_FALSE(dialog.ImportButton->isEnabled());
  EXPECT_EQ(dialog.Model->rowCount(), 0);
  EXPECT_EQ(CaptureServer::ReadFile(StorePath()), garbage);
}

}  // namespace
