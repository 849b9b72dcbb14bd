#pragma once
// The results of the last run: a table of its lines, filtered by status, exported as CSV.
#include <QDialog>
#include <functional>
#include <optional>
#include <vector>

#include "app/window/RunResults.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

class TResultsDialog : public QDialog {
public:
  // `chooseExportFile` picks the CSV file to write (a save dialog).
  TResultsDialog(std::function<std::optional<QString>()> chooseExportFile, QWidget* parent);

  void Show(const std::vector<TResultRow>& rows);
  // The rows the filter lets through.
  std::vector<TResultRow> ShownRows() const;
  // Writes the shown rows to `path`; fails with Exception when it cannot.
  void ExportCsv(const QString& path) const;

  QComboBox* Filter;
  QTableWidget* Table;
  QLabel* Summary;
  QPushButton* Export;

private:
  void Refill();
  void ExportChosen();

  std::function<std::optional<QString>()> chooseExportFile_;
  std::vector<TResultRow> rows_;
};

inline constexpr const char* SAllStatuses = "all";
