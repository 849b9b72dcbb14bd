// What the mail carries besides the page (the attachment list), and the content check shown
// before "send mail" goes on.
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include "app/delivery/SendCheck.h"
#include "app/page/ImagesOutsideFolder.h"
#include "app/window/corvane_u.h"

namespace {

std::string_view SeverityWord(CheckSeverity severity) { return severity == CheckSeverity::Error ? "error" : "warning"; }

}  // namespace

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

// The check's errors and warnings, as `corvane check` finds them, in a send-anyway box. Left out
// are those the window has no control to mend (the command's header options, named as the
// finding's remedy) and the classic rules' images, which their own boxes have asked about.
bool TForm1::ConfirmChecked(const SendRunInput& input) {
  SendRunInput checked = input;
  checked.addressLines = MemoLines(Memo1);
  std::vector<std::string> askedAlready;
  if (input.inlineImages == InlineImageMode::Classic)
    for (const TOutsideImage& image : FindImagesOutsideFolder(input.pageLines, input.pageFolder, *ImageExtensions))
      askedAlready.push_back(DescribeOutsideImage(image));
  std::vector<std::string> items;
  for (const CheckFinding& finding : CheckSend(checked)) {
    if (finding.severity == CheckSeverity::Note || !finding.remedy.empty()) continue;
    if (std::ranges::any_of(askedAlready, [&](const std::string& asked) { return finding.text.starts_with(asked); }))
      continue;
    items.push_back(std::string(SeverityWord(finding.severity)) + ": " + finding.text);
  }
  return ConfirmListed("The check before sending found:\n", items,
                       "Send anyway, or cancel to mend them first (Run > Check before sending turns this off).");
}
