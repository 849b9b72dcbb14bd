/*
 * Lists the rows of a run in a table, narrows them by status and writes the narrowed list to a
 * file. Show keeps a copy of the rows and rebuilds the filter; ShownRows then derives the visible
 * rows from that copy and the filter's current choice. Both the table and the export ask
 * ShownRows, so the file holds what the table shows. Refill runs after Show and on every change of
 * the filter.
 */
#include "app/window/ResultsDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <set>

#include "app/window/RunResults.h"
#include "platform/Exception.h"

TResultsDialog::TResultsDialog(std::function<std::optional<QString>()> chooseExportFile, QWidget* parent)
    : QDialog(parent), chooseExportFile_(std::move(chooseExportFile)) {
  setWindowTitle("Results of the run");
  Filter = new QComboBox(this);
  Table = new QTableWidget(0, 4, this);
  Table->setHorizontalHeaderLabels({"Line", "Recipients", "Status", "Reply"});
  Table->horizontalHeader()->setStretchLastSection(true);
  Table->verticalHeader()->hide();
  Table->setWordWrap(false);
  Table->setColumnWidth(0, 56);
  Table->setColumnWidth(1, 240);
  Table->setColumnWidth(2, 90);
  Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Table->setSelectionBehavior(QAbstractItemView::SelectRows);
  Summary = new QLabel(this);
  Export = new QPushButton("&Export as CSV...", this);
  auto* close = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(close, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Connected while the filter is still empty; its items come with Show.
  connect(Filter, &QComboBox::currentIndexChanged, this, [this] { Refill(); });
  connect(Export, &QPushButton::clicked, this, [this] { ExportChosen(); });

  auto* top = new QHBoxLayout;
  auto* filterLabel = new QLabel("&Show:", this);
  filterLabel->setBuddy(Filter);
  top->addWidget(filterLabel);
  top->addWidget(Filter);
  top->addStretch(1);
  top->addWidget(Summary);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(Export);
  bottom->addStretch(1);
  bottom->addWidget(close);
  auto* column = new QVBoxLayout(this);
  column->addLayout(top);
  column->addWidget(Table, 1);
  column->addLayout(bottom);
  QWidget::setTabOrder(Filter, Table);
  QWidget::setTabOrder(Table, Export);
  QWidget::setTabOrder(Export, close);
  resize(640, 400);
}

void TResultsDialog::Show(const std::vector<TResultRow>& rows) {
  rows_ = rows;
  // The set drops repeated statuses and sorts them, so the filter's order does not depend on the
  // order of the rows.
  std::set<std::string> statuses;
  for (const TResultRow& row : rows_) statuses.insert(row.status);
  // Clearing and filling the combo box changes its current index, which would call Refill on a
  // half-built filter. The signals stay blocked until the function returns, hence the direct call
  // to Refill at the end. The first item added becomes current, so a new run starts with all its
  // rows shown.
  const QSignalBlocker quiet(Filter);
  Filter->clear();
  Filter->addItem(SAllStatuses);
  for (const std::string& status : statuses) Filter->addItem(QString::fromStdString(status));
  Refill();
}

std::vector<TResultRow> TResultsDialog::ShownRows() const {
  // Index 0 is the entry for all statuses and -1 an empty filter; both let everything through. The
  // test goes by position, so a status with the same text as that entry would still filter.
  if (Filter->currentIndex() <= 0) return rows_;
  const std::string status = Filter->currentText().toStdString();
  std::vector<TResultRow> shown;
  for (const TResultRow& row : rows_)
    if (row.status == status) shown.push_back(row);
  return shown;
}

void TResultsDialog::Refill() {
  const std::vector<TResultRow> shown = ShownRows();
  // Painting is held back while the cells are replaced, so a long list is drawn once at the end.
  Table->setUpdatesEnabled(false);
  Table->setRowCount(static_cast<int>(shown.size()));
  for (int r = 0; r < static_cast<int>(shown.size()); ++r) {
    const TResultRow& row = shown[static_cast<std::size_t>(r)];
    auto* line = new QTableWidgetItem;
    // Stored as a number rather than text, so the cell's data compares by value: 9 before 10.
    line->setData(Qt::DisplayRole, static_cast<qulonglong>(row.line));
    // The table takes ownership of the item and deletes the one it replaces, so refilling leaks
    // nothing.
    Table->setItem(r, 0, line);
    Table->setItem(r, 1, new QTableWidgetItem(QString::fromStdString(row.recipients)));
    Table->setItem(r, 2, new QTableWidgetItem(QString::fromStdString(row.status)));
    auto* reply = new QTableWidgetItem(QString::fromStdString(row.reply));
    reply->setToolTip(reply->text());  // a long reply is cut in the cell
    Table->setItem(r, 3, reply);
  }
  Table->setUpdatesEnabled(true);
  Summary->setText(QString("%1 of %2 lines").arg(shown.size()).arg(rows_.size()));
}

void TResultsDialog::ExportCsv(const QString& path) const {
  QFile file(path);
  const std::string csv = ResultsCsv(ShownRows());
  // Opening truncates an existing file, so a failure after that leaves its old content lost. The
  // flush is part of the test because write may only fill a buffer, and a full disk can show up as
  // late as here.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      file.write(csv.data(), static_cast<qint64>(csv.size())) != static_cast<qint64>(csv.size()) || !file.flush())
    throw Exception("Cannot write " + path.toStdString() + ": " + file.errorString().toStdString());
}

void TResultsDialog::ExportChosen() {
  const std::optional<QString> path = chooseExportFile_();
  // No path means the choice was cancelled, which is not an error.
  if (!path) return;
  try {
    ExportCsv(*path);
  } catch (const std::exception& failure) {
    // The failure is shown here so that it does not leave the slot and pass through Qt's event
    // loop.
    QMessageBox::critical(this, windowTitle(), QString::fromStdString(failure.what()));
  }
}
