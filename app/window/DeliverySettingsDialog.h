#pragma once
// The delivery settings of the window's runs: going on past refusals, retries, rate, mails per
// connection, connections and the journal (and resuming the run it records); what the suppression
// store leaves out, duplicates and the bounce address.
#include <QDialog>
#include <functional>
#include <optional>

#include "app/window/DeliverySettings.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

inline constexpr int MaxConnections = 32;

class TDeliverySettingsDialog : public QDialog {
public:
  // `chooseJournal` picks the journal file (a save dialog: it may not exist yet).
  TDeliverySettingsDialog(std::function<std::optional<QString>()> chooseJournal, QWidget* parent);

  void Show(const TDeliverySettings& settings);
  TDeliverySettings Settings() const;

  QCheckBox* KeepGoing;
  QSpinBox* Retries;
  QLineEdit* Rate;
  QSpinBox* MaxPerConnection;
  QSpinBox* Connections;
  QLineEdit* Journal;
  QPushButton* ChooseJournal;
  QCheckBox* Resume;
  QCheckBox* SkipSuppressed;
  QCheckBox* SkipDuplicates;
  QLineEdit* BounceAddress;

private:
  void LayOut();
  std::function<std::optional<QString>()> chooseJournal_;
};
