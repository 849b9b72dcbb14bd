/*
 * Shows an HTML page in a dialog and passes a typed address to the callback that sends a test. The
 * test button depends on two things, the flag set by AllowTest and the address field, and both
 * routes end in EnableSendTest. Show can be called again for another page and leaves the address
 * as it is.
 */
#include "app/window/PreviewDialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

TPreviewDialog::TPreviewDialog(std::function<void(const QString&)> sendTest, QWidget* parent)
    : QDialog(parent), sendTest_(std::move(sendTest)) {
  setWindowTitle("Preview");
  Page = new QTextBrowser(this);
  Page->setOpenLinks(false);  // a preview; following the page's links is not its business
  TestAddress = new QLineEdit(this);
  TestAddress->setPlaceholderText("someone@example.com");
  SendTest = new QPushButton("Send a &test", this);
  // Starts disabled because the address is still empty; typing one enables it through textChanged.
  SendTest->setEnabled(false);
  auto* close = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(close, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(TestAddress, &QLineEdit::textChanged, this, [this] { EnableSendTest(); });
  connect(SendTest, &QPushButton::clicked, this, [this] { sendTest_(TestAddress->text().trimmed()); });

  auto* testRow = new QHBoxLayout;
  auto* addressLabel = new QLabel("Test &address:", this);
  addressLabel->setBuddy(TestAddress);
  testRow->addWidget(addressLabel);
  testRow->addWidget(TestAddress, 1);
  testRow->addWidget(SendTest);
  auto* column = new QVBoxLayout(this);
  column->addWidget(Page, 1);
  column->addLayout(testRow);
  column->addWidget(close);
  QWidget::setTabOrder(Page, TestAddress);
  QWidget::setTabOrder(TestAddress, SendTest);
  QWidget::setTabOrder(SendTest, close);
  resize(640, 480);
}

void TPreviewDialog::AllowTest(bool allowed) {
  testAllowed_ = allowed;
  EnableSendTest();
}

// Trimmed as in the click handler, so an address of blanks alone never reaches sendTest_.
void TPreviewDialog::EnableSendTest() { SendTest->setEnabled(testAllowed_ && !TestAddress->text().trimmed().isEmpty()); }

void TPreviewDialog::Show(const QString& html, const QString& pageFolder) {
  const QString folder = pageFolder.isEmpty() ? QDir::currentPath() : pageFolder;
  Page->setSearchPaths({folder});
  // The closing slash marks the last part as a folder. With it "pics/a.png" under /home/x/page
  // resolves to /home/x/page/pics/a.png; without it URL rules would drop "page".
  Page->document()->setBaseUrl(QUrl::fromLocalFile(QDir(folder).absolutePath() + "/"));
  Page->setHtml(html);
}
