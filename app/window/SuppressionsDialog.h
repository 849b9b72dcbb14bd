#pragma once
// The suppression store the delivery settings name, to look into and change: a search that asks
// the store, the entries a page at a time, adding and removing, importing a file as
// `corvane suppress import` reads it, exporting as CSV, and why an entry is there.
#include <QDialog>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QTimer;
class TSuppressionStore;
class TSuppressionsModel;

class TSuppressionsDialog : public QDialog {
public:
  struct Desktop {
    std::function<std::optional<QString>()> chooseFile;      // the file to import
    std::function<std::optional<QString>()> chooseSaveFile;  // the CSV to export to
    std::function<void(const QString&)> showError;
  };
  TSuppressionsDialog(Desktop desktop, QWidget* parent);
  ~TSuppressionsDialog() override;

  // Opens the store at `path` (made when it is not there) and shows its first page; a store that
  // cannot be opened is told and leaves the window empty.
  void Open(const std::string& path);
  // Asks the store for the entries holding the search text (also after a short pause in typing).
  void Search();
  // The typed address or @domain: suppressed by hand, or lifted.
  void AddTyped();
  void RemoveSelected();
  // Every entry of `path` (one a line; CSV when a column is named) suppressed as imported, or none.
  void Import(const QString& path);
  // The whole store (not only the entries shown) as CSV.
  void ExportCsv(const QString& path);
  // Why the typed address, else the selected entry, is (or is not) suppressed, into the why box.
  void ExplainTyped();

  QLineEdit* SearchText;
  QTableView* Table;
  QLabel* Summary;
  QLineEdit* EntryText;
  QPushButton* AddButton;
  QPushButton* RemoveButton;
  QPushButton* WhyButton;
  QLineEdit* ImportColumn;
  QPushButton* ImportButton;
  QPushButton* ExportButton;
  QPlainTextEdit* Why;
  TSuppressionsModel* Model;

private:
  void Guarded(const std::function<void()>& action);
  void ShowSummary();
  void Explain(const std::string& entry);
  std::optional<std::string> SelectedEntry() const;

  Desktop desktop_;
  std::unique_ptr<TSuppressionStore> store_;
  QTimer* searchPause_;
};
