#pragma once
// The suppression store's entries for a table view, read a page at a time as the view scrolls to
// them: a store of a million entries costs the window one page, and a search asks the store, not a
// list loaded whole.
#include <QAbstractTableModel>
#include <string>
#include <vector>

#include "app/suppression/SuppressionStore.h"

class TSuppressionsModel : public QAbstractTableModel {
public:
  static constexpr std::size_t PageSize = 200;

  explicit TSuppressionsModel(QObject* parent) : QAbstractTableModel(parent) {}

  // Shows the entries of `store` (none when null) that hold `text`, from the first page.
  void Show(TSuppressionStore* store, const std::string& text);
  void Reload() { Show(store_, text_); }
  const TSuppression& Entry(int row) const { return rows_[static_cast<std::size_t>(row)]; }
  bool AllRead() const { return allRead_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

private:
  TSuppressionStore* store_ = nullptr;
  std::string text_;
  std::vector<TSuppression> rows_;
  bool allRead_ = true;
};
