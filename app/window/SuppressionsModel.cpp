/*
 * Feeds a table view with a store's matching entries, copied into rows_ a page at a time. Show
 * starts afresh and reads the first page; the view then calls fetchMore as it scrolls, until
 * allRead_ is set. The store is borrowed, so Show must be given another or null before it is
 * destroyed.
 */
#include "app/window/SuppressionsModel.h"

#include "app/window/QtCodePage.h"

namespace {

// Columns is the count; the header names must keep this order.
enum Column { EntryColumn, ReasonColumn, SourceColumn, FirstColumn, LastColumn, Columns };

}  // namespace

void TSuppressionsModel::Show(TSuppressionStore* store, const std::string& text) {
  beginResetModel();
  store_ = store;
  text_ = text;
  rows_.clear();
  // Without a store everything counts as read, which keeps fetchMore from using the null pointer.
  allRead_ = store_ == nullptr;
  endResetModel();
  if (canFetchMore({})) fetchMore({});
}

int TSuppressionsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TSuppressionsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : Columns; }

QVariant TSuppressionsModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid()) return {};
  const TSuppression& row = Entry(index.row());
  switch (index.column()) {
    case EntryColumn: return CodePageToQString(row.entry);
    case ReasonColumn: return QString::fromLatin1(ReasonName(row.reason));
    case SourceColumn: return CodePageToQString(row.source);
    case FirstColumn: return QString::fromStdString(row.firstTime);
    case LastColumn: return QString::fromStdString(row.lastTime);
    default: return {};
  }
}

QVariant TSuppressionsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
  static const char* const kNames[Columns] = {"Address or domain", "Reason", "Source", "First", "Last"};
  return section >= 0 && section < Columns ? QString(kNames[section]) : QVariant();
}

bool TSuppressionsModel::canFetchMore(const QModelIndex& parent) const { return !parent.isValid() && !allRead_; }

void TSuppressionsModel::fetchMore(const QModelIndex& parent) {
  if (!canFetchMore(parent)) return;
  // The last entry held marks where the next page goes on; an empty string asks for the first.
  std::vector<TSuppression> page = store_->Search(text_, rows_.empty() ? std::string() : rows_.back().entry, PageSize);
  // A short page is the last: 450 matches come as 200, 200 and 50. Set before the insertion, so
  // listeners to rowsInserted see it.
  allRead_ = page.size() < PageSize;
  if (page.empty()) return;
  const int first = static_cast<int>(rows_.size());
  beginInsertRows({}, first, first + static_cast<int>(page.size()) - 1);
  for (TSuppression& row : page) rows_.push_back(std::move(row));
  endInsertRows();
}
