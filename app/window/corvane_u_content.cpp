// What the mail carries besides the page (the attachment list), and the content check shown
// before "send mail" goes on.
#include <QCheckBox>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include "app/window/QtCodePage.h"
#include "app/window/corvane_u.h"

void TForm1::CreateAttachmentControls() {
  AttachmentsLabel = new QLabel("attachments", this);
  AttachmentList = new QListWidget(this);
  AttachmentList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  AttachmentList->setMaximumHeight(58);
  AttachButton = new QPushButton("attach file", this);
  DetachButton = new QPushButton("remove", this);
  AttachButton->setToolTip("Add a file that every mail carries as an attachment");
  DetachButton->setToolTip("Take the selected files off the mails");
  QWidget::setTabOrder(CheckBox2, AttachmentList);
  QWidget::setTabOrder(AttachmentList, AttachButton);
  QWidget::setTabOrder(AttachButton, DetachButton);
  connect(AttachButton, &QPushButton::clicked, this, [this] { Guarded([this] { AttachClick(); }); });
  connect(DetachButton, &QPushButton::clicked, this, [this] { Guarded([this] { DetachClick(); }); });
}

void TForm1::AttachClick() {
  if (const std::optional<QString> chosen = platform_->ChooseFile(this)) Attach(*chosen);
}

// The run works in the page's folder, so each file is kept under its full path; a file already
// listed is not listed twice.
void TForm1::Attach(const QString& file) {
  const QString path = QFileInfo(file).absoluteFilePath();
  for (int row = 0; row < AttachmentList->count(); ++row)
    if (AttachmentList->item(row)->data(Qt::UserRole).toString() == path) return;
  auto* item = new QListWidgetItem(QFileInfo(path).fileName(), AttachmentList);
  item->setData(Qt::UserRole, path);
  item->setToolTip(path);
}

void TForm1::DetachClick() { qDeleteAll(AttachmentList->selectedItems()); }

std::vector<std::string> TForm1::AttachedFiles() const {
  std::vector<std::string> files;
  for (int row = 0; row < AttachmentList->count(); ++row)
    files.push_back(QFile::encodeName(AttachmentList->item(row)->data(Qt::UserRole).toString()).toStdString());
  return files;
}

// The check's findings in a send-anyway box; a check that was cancelled or failed sends nothing.
bool TForm1::ConfirmChecked(const SendRunInput& input, const QString& addressText) {
  const std::optional<TContentCheckEnd> end = RunContentCheck(TContentCheckJob{input, addressText, *ImageExtensions});
  if (!end) return false;
  if (end->failure) {
    platform_->ShowException(this, CodePageToQString(*end->failure));
    return false;
  }
  return ConfirmListed("The check before sending found:\n", end->items,
                       "Send anyway, or cancel to mend them first (Run > Check before sending turns this off).");
}

// On a worker in a modal loop of its own, as a run: the window answers and says it is checking, and
// the click goes on when the check has ended. Stop cancels it, and so does closing the window, which
// then closes; either way none is returned.
std::optional<TContentCheckEnd> TForm1::RunContentCheck(TContentCheckJob job) {
  const QString label = ProgressLabel->text();
  const int minimum = ProgressBar1->minimum(), maximum = ProgressBar1->maximum(), value = ProgressBar1->value();
  const bool figures = ProgressBar1->isTextVisible();
  ProgressLabel->setText("Checking the page, the list and the attachments...");
  ProgressBar1->setTextVisible(false);
  ProgressBar1->setRange(0, 0);  // busy, for how long is not known
  std::optional<TContentCheckEnd> end;
  QEventLoop loop;
  TContentCheckWorker worker(std::move(job), *this, [&](const TContentCheckEnd& ended) {
    end = ended;
    loop.quit();
  });
  checkCancelled_ = false;
  checkLoop_ = &loop;
  SetRunning(true);
  worker.Start();
  loop.exec();
  checkLoop_ = nullptr;
  SetRunning(false);
  ProgressBar1->setRange(minimum, maximum);
  ProgressBar1->setValue(value);
  ProgressBar1->setTextVisible(figures);
  ProgressLabel->setText(label);
  if (closeAfterRun_) {
    closeAfterRun_ = false;
    close();
  }
  if (checkCancelled_) return std::nullopt;
  return end;
}
