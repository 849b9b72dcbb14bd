/*
 * Shows one suppression store in a dialog: a searched table read in pages, with adding, removing,
 * import, export and an account of why an entry is there. Open comes first, since it sets store_,
 * which the actions use unchecked; without a store it disables their controls. The controls act
 * through Guarded, which turns an exception into an error message, whereas the public actions
 * other than Open and Search let it through to a direct caller. A change goes to the store first,
 * then the model rereads its first page, and the Why box tells the result.
 */
#include "app/window/SuppressionsDialog.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <set>

#include "app/input/MemoText.h"
#include "app/suppression/SuppressionCsv.h"
#include "app/suppression/SuppressionEntry.h"
#include "app/suppression/SuppressionImport.h"
#include "app/suppression/SuppressionStore.h"
#include "app/window/QtCodePage.h"
#include "app/window/SuppressionsModel.h"
#include "platform/Exception.h"

namespace {

// Given to the store as the source of what is added or removed here by hand; an import gives its
// file name instead.
constexpr std::string_view kSource = "corvane window";
// Typing pauses this long before the store is asked, so that a search is not run at every letter.
constexpr int kSearchPauseMs = 250;

std::string Evidence(const TSuppressionEvidence& e) {
  std::string text;
  if (!e.messageId.empty()) text += "; message " + e.messageId;
  if (!e.status.empty()) text += "; " + e.status;
  if (!e.diagnostic.empty()) text += " " + e.diagnostic;
  if (e.campaign != 0) text += "; campaign " + std::to_string(e.campaign);
  if (e.line != 0) text += " line " + std::to_string(e.line);
  return text;
}

}  // namespace

TSuppressionsDialog::TSuppressionsDialog(Desktop desktop, QWidget* parent)
    : QDialog(parent), desktop_(std::move(desktop)) {
  setWindowTitle("Suppressions");
  SearchText = new QLineEdit(this);
  SearchText->setPlaceholderText("part of an address or domain");
  SearchText->setClearButtonEnabled(true);
  Model = new TSuppressionsModel(this);
  Table = new QTableView(this);
  // Must come before the connections below: the selection model they listen to is the one that
  // setModel creates.
  Table->setModel(Model);
  Table->verticalHeader()->hide();
  Table->horizontalHeader()->setStretchLastSection(true);
  Table->setColumnWidth(0, 220);
  Table->setColumnWidth(1, 90);
  Table->setColumnWidth(2, 150);
  Table->setColumnWidth(3, 140);
  Table->setWordWrap(false);
  Table->setSelectionBehavior(QAbstractItemView::SelectRows);
  Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Summary = new QLabel(this);
  EntryText = new QLineEdit(this);
  EntryText->setPlaceholderText("address or @domain");
  AddButton = new QPushButton("&Add", this);
  RemoveButton = new QPushButton("&Remove selected", this);
  WhyButton = new QPushButton("&Why?", this);
  ImportColumn = new QLineEdit(this);
  ImportColumn->setPlaceholderText("CSV column (empty: one a line)");
  ImportButton = new QPushButton("&Import...", this);
  ExportButton = new QPushButton("&Export as CSV...", this);
  Why = new QPlainTextEdit(this);
  Why->setReadOnly(true);
  Why->setMaximumHeight(110);
  auto* close = new QDialogButtonBox(QDialogButtonBox::Close, this);
  searchPause_ = new QTimer(this);
  searchPause_->setSingleShot(true);
  searchPause_->setInterval(kSearchPauseMs);

  connect(close, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Each edit starts the single-shot pause again, so letters typed at 0, 100 and 200 ms lead to
  // one search, at 450 ms.
  connect(SearchText, &QLineEdit::textEdited, searchPause_, qOverload<>(&QTimer::start));
  connect(SearchText, &QLineEdit::returnPressed, this, [this] { Search(); });
  connect(searchPause_, &QTimer::timeout, this, [this] { Search(); });
  connect(AddButton, &QPushButton::clicked, this, [this] { Guarded([this] { AddTyped(); }); });
  connect(EntryText, &QLineEdit::returnPressed, this, [this] { Guarded([this] { AddTyped(); }); });
  connect(RemoveButton, &QPushButton::clicked, this, [this] { Guarded([this] { RemoveSelected(); }); });
  connect(WhyButton, &QPushButton::clicked, this, [this] { Guarded([this] { ExplainTyped(); }); });
  // The file is chosen outside Guarded, and when none is chosen nothing is imported or changed.
  connect(ImportButton, &QPushButton::clicked, this, [this] {
    if (const std::optional<QString> path = desktop_.chooseFile()) Guarded([&] { Import(*path); });
  });
  connect(ExportButton, &QPushButton::clicked, this, [this] {
    if (const std::optional<QString> path = desktop_.chooseSaveFile()) Guarded([&] { ExportCsv(*path); });
  });
  connect(Table->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& row) {
    // An invalid index means there is no current row, and Entry does not check the row number it
    // is given.
    if (row.isValid()) Guarded([&] { Explain(Model->Entry(row.row()).entry); });
  });
  connect(Model, &QAbstractItemModel::rowsInserted, this, [this] { ShowSummary(); });
  connect(Model, &QAbstractItemModel::modelReset, this, [this] { ShowSummary(); });

  auto* search = new QHBoxLayout;
  auto* searchLabel = new QLabel("&Search:", this);
  searchLabel->setBuddy(SearchText);
  search->addWidget(searchLabel);
  search->addWidget(SearchText, 1);
  search->addWidget(Summary);
  auto* change = new QHBoxLayout;
  change->addWidget(EntryText, 1);
  change->addWidget(AddButton);
  change->addWidget(RemoveButton);
  change->addWidget(WhyButton);
  auto* files = new QHBoxLayout;
  files->addWidget(ImportColumn, 1);
  files->addWidget(ImportButton);
  files->addWidget(ExportButton);
  files->addStretch(1);
  files->addWidget(close);
  auto* column = new QVBoxLayout(this);
  column->addLayout(search);
  column->addWidget(Table, 1);
  column->addLayout(change);
  column->addWidget(Why);
  column->addLayout(files);
  resize(720, 480);
}

// Defined here because the header only declares TSuppressionStore, and the unique_ptr needs the
// whole type to delete it.
TSuppressionsDialog::~TSuppressionsDialog() = default;

// Qt does not support exceptions that leave a slot, so the handlers run their work in here. Only
// what derives from std::exception is caught.
void TSuppressionsDialog::Guarded(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& failure) {
    desktop_.showError(CodePageToQString(failure.what()));
  }
}

void TSuppressionsDialog::Open(const std::string& path) {
  Why->clear();
  // The same path keeps the store that is open, and the search at the end just reads it again.
  if (!store_ || store_->Path() != path) {
    // The model holds a plain pointer to the store, so it has to let go before the store is
    // destroyed.
    Model->Show(nullptr, {});
    store_.reset();
    // If opening throws, store_ stays null, and the title, the controls and the search below all
    // go by that.
    Guarded([&] { store_ = std::make_unique<TSuppressionStore>(path); });
  }
  setWindowTitle(store_ ? "Suppressions - " + CodePageToQString(path) : "Suppressions");
  for (QWidget* control : std::initializer_list<QWidget*>{SearchText, EntryText, AddButton, RemoveButton, WhyButton,
                                                           ImportColumn, ImportButton, ExportButton})
    control->setEnabled(store_ != nullptr);
  Search();
}

void TSuppressionsDialog::Search() {
  // A search by Return or from Open makes the pending pause needless; left running, it would ask
  // the store a second time.
  searchPause_->stop();
  Guarded([this] { Model->Show(store_.get(), QStringToCodePage(SearchText->text().trimmed())); });
}

void TSuppressionsDialog::ShowSummary() {
  // Counts the rows read so far, not all that match: after a first full page of a larger store it
  // says "first 200 entries".
  const int shown = Model->rowCount();
  Summary->setText(Model->AllRead() ? QString("%1 %2").arg(shown).arg(shown == 1 ? "entry" : "entries")
                                    : QString("first %1 entries (scroll for more)").arg(shown));
}

void TSuppressionsDialog::AddTyped() {
  const std::string entry = NormalisedEntry(QStringToCodePage(EntryText->text()));
  store_->Add({entry}, TSuppressionReason::Manual, kSource);
  // Cleared only after the store has taken the entry, so that a failure leaves the typed text
  // there to correct.
  EntryText->clear();
  Model->Reload();
  Explain(entry);
}

// Goes by the table's current row, which need not be among the selected rows that RemoveSelected
// takes.
std::optional<std::string> TSuppressionsDialog::SelectedEntry() const {
  const QModelIndex current = Table->currentIndex();
  if (!current.isValid()) return std::nullopt;
  return Model->Entry(current.row()).entry;
}

void TSuppressionsDialog::RemoveSelected() {
  std::set<std::string> entries;
  // The entries are copied out because Reload empties the model's rows. Only rows already read can
  // be selected: with 200 of 1000 matches loaded, selecting all removes 200.
  for (const QModelIndex& row : Table->selectionModel()->selectedRows()) entries.insert(Model->Entry(row.row()).entry);
  if (entries.empty()) return;
  store_->Remove({entries.begin(), entries.end()}, kSource);
  Model->Reload();
  Why->setPlainText(QString("Lifted %1 %2.").arg(entries.size()).arg(entries.size() == 1 ? "entry" : "entries"));
}

// Checked whole before the store is opened for writing: a file with one bad line imports nothing.
void TSuppressionsDialog::Import(const QString& path) {
  // The file name in the system's own encoding, used to read the file, passed to the import reader
  // and recorded as the entries' source.
  const std::string file = QFile::encodeName(path).toStdString();
  const QString column = ImportColumn->text().trimmed();
  // A blank column field means no column, so the file is read as one entry a line.
  const std::vector<std::string> entries = ReadSuppressionImport(
      LoadAddressLines(file), file, column.isEmpty() ? std::nullopt : std::optional(QStringToCodePage(column)));
  // Add returns how many were new, which the message sets beside the number read: a file of 50
  // with 45 already held tells "50 entries (5 new)".
  const std::size_t added = store_->Add(entries, TSuppressionReason::Imported, file);
  Model->Reload();
  Why->setPlainText(QString("Imported %1 entries (%2 new) from %3.").arg(entries.size()).arg(added).arg(path));
}

// Written to a temporary file beside it and put in its place whole: a failed export leaves the
// file that was there.
void TSuppressionsDialog::ExportCsv(const QString& path) {
  std::string csv;
  // The whole CSV is made in memory before the file is opened, so a failure while reading the
  // store never reaches the disk.
  const std::size_t count = AppendSuppressionsCsv(*store_, std::nullopt, csv);
  QSaveFile file(path);
  // The order matters: a write that falls short counts as a failure, and commit, which puts the
  // new file in place, runs only after a full write. Without a commit, QSaveFile discards its
  // temporary file.
  if (!file.open(QIODevice::WriteOnly) || file.write(csv.data(), static_cast<qint64>(csv.size())) != static_cast<qint64>(csv.size()) ||
      !file.commit())
    throw Exception("Cannot write " + path.toStdString() + ": " + file.errorString().toStdString());
  Why->setPlainText(QString("Exported %1 entries to %2.").arg(count).arg(path));
}

void TSuppressionsDialog::ExplainTyped() {
  const QString typed = EntryText->text().trimmed();
  // Typed text goes before the selection; with neither, the Why box keeps what it shows.
  if (!typed.isEmpty()) return Explain(NormalisedEntry(QStringToCodePage(typed)));
  if (const std::optional<std::string> selected = SelectedEntry()) Explain(*selected);
}

// What the store says of the entry now, then every event about it (and its domain), oldest first.
void TSuppressionsDialog::Explain(const std::string& entry) {
  std::string text;
  const std::optional<TSuppression> now = entry.starts_with('@') ? store_->Find(entry) : store_->Matching(entry);
  if (now) {
    text = entry + " is suppressed";
    if (now->entry != entry) text += " by its domain " + now->entry;
    text += ": " + std::string(ReasonName(now->reason)) + ", by " + now->source + ", first " + now->firstTime +
            ", last " + now->lastTime + ".";
  } else {
    text = entry + " is not suppressed.";
  }
  // Listed whether or not the entry is suppressed now, so that one since lifted still shows its
  // past.
  for (const TSuppressionEvent& event : store_->Events(entry))
    text += "\n" + event.time + " " + event.entry + " " + event.action + " " + event.reason + " by " + event.source +
            Evidence(event.evidence);
  Why->setPlainText(CodePageToQString(text));
}
