#pragma once
// "Check bounces": one mailbox (IMAP, POP3, a Maildir, an mbox) read into the suppression store the
// delivery settings name, as `corvane bounces` reads it, on a thread of its own; each decision a
// row of the table as it is made, the counts at the end, a failure in the window's warning box with
// the decisions before it kept. A dry run decides and shows, and changes nothing.
#include <QDialog>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/input/Secret.h"
#include "app/window/BounceCheckSettings.h"
#include "app/window/BounceCheckWorker.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;
class TPasswordStore;

class TBouncesDialog : public QDialog, private TBounceCheckListener {
public:
  struct Desktop {
    std::function<std::optional<QString>()> chooseFile;    // an mbox, the CA file
    std::function<std::optional<QString>()> chooseFolder;  // a Maildir
    std::function<void(const QString&)> showWarning;       // a failure, a setting missing
    std::function<void(const QString&)> showMessage;       // a note, e.g. that no keyring answered
    std::function<void()> openSuppressions;                // the Suppressions window on the same store
    std::function<void(const TBounceCheckSettings&)> remember;  // the settings to keep between starts
  };
  // `keyring` keeps the password when "remember" is ticked; it outlives the dialog.
  TBouncesDialog(Desktop desktop, TPasswordStore& keyring, QWidget* parent);
  ~TBouncesDialog() override;

  // Shows `settings`, to be read into the store at `storePath`; during a check, only brings the
  // dialog up.
  void Show(const TBounceCheckSettings& settings, const std::string& storePath);
  TBounceCheckSettings Settings() const;
  // Starts reading the mailbox, unless a setting it needs is missing (then said in a warning).
  void Check();
  // Ends the check after the message being read.
  void StopCheck();
  bool Checking() const { return worker_ != nullptr; }
  // Off during a send run.
  void AllowCheck(bool allowed);

  QComboBox* Source;
  QLineEdit* Location;
  QPushButton* ChooseLocation;
  QLineEdit* User;
  QComboBox* Method;
  QLineEdit* Password;
  QCheckBox* Remember;
  QLineEdit* CaFile;
  QPushButton* ChooseCaFile;
  QSpinBox* SoftLimit;
  QSpinBox* SoftDays;
  QCheckBox* DryRun;
  QPushButton* CheckButton;
  QPushButton* StopButton;
  QPushButton* SuppressionsButton;
  QTableWidget* Table;
  QLabel* Summary;

protected:
  void done(int result) override;

private:
  void LayOut();
  void ShowSource();
  void Browse();
  void EnableControls();
  // The reason the check cannot start, or nothing.
  std::optional<QString> Missing(const TBounceCheckSettings& settings) const;
  // The typed password taken into memory, kept in or taken out of the keyring as "remember" says.
  void KeepPassword(const TBounceCheckSettings& settings);
  void CheckDecision(const std::string& sourceId, const TReportDecision& decision) override;
  void CheckFinished(const TBounceCheckEnd& end) override;

  Desktop desktop_;
  TPasswordStore& keyring_;
  std::string storePath_;
  Secret password_;         // of the login `passwordKey_` names, in memory only unless remembered
  std::string passwordKey_;
  bool remembered_ = false;  // the keyring holds the password under `passwordKey_`
  bool allowed_ = true;
  bool dryRun_ = false;      // of the check under way
  QWidget* settingsPane_;
  std::unique_ptr<TBounceCheckWorker> worker_;
};
