#pragma once
// The connection settings of the window's runs: the server (the form's host and port), security,
// login, CA file and time limits.
#include <QDialog>
#include <functional>
#include <optional>

#include "app/input/Secret.h"
#include "app/window/ConnectionSettings.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

class TConnectionSettingsDialog : public QDialog {
public:
  // `chooseFile` picks the CA file (the window's open-file dialog).
  TConnectionSettingsDialog(std::function<std::optional<QString>()> chooseFile, QWidget* parent);

  // Shows `settings` and the form's `host` and `port`; `passwordKept` says a password is held, which
  // an empty field keeps.
  void Show(const TConnectionSettings& settings, bool passwordKept, const QString& host, const QString& port);
  TConnectionSettings Settings() const;
  // The password typed since Show, and the field emptied; nothing when none was typed.
  std::optional<Secret> TakePassword();
  // A note under the fields, e.g. that no keyring answered.
  void SetNote(const QString& note);

  QLineEdit* Host;
  QLineEdit* Port;
  QComboBox* Security;
  QComboBox* Mechanism;
  QLineEdit* User;
  QLineEdit* Password;
  QCheckBox* Remember;
  QLineEdit* CaFile;
  QPushButton* ChooseCaFile;
  QSpinBox* ConnectTimeout;
  QSpinBox* ReplyTimeout;
  QLabel* Note;

private:
  void LayOut();
  std::function<std::optional<QString>()> chooseFile_;
};
