#pragma once
// What the window remembers between starts, in QSettings: the four settings of the run, the
// connection's (without the password, which only the keyring may hold), the delivery settings and
// the mailbox the bounces are read from (without its password either).
#include <QString>
#include <memory>
#include <optional>

#include "app/window/BounceCheckSettings.h"
#include "app/window/ConnectionSettings.h"
#include "app/window/DeliverySettings.h"

class QSettings;

struct TWindowSettings {
  QString subject;
  QString host;
  QString port;
  QString sender;
  TConnectionSettings connection;
  TDeliverySettings delivery;
  bool checkBeforeSending = true;  // the content check's box before "send mail"
  TBounceCheckSettings bounces;

  // What `settings` holds; nothing when the window has never saved there.
  static std::optional<TWindowSettings> Load(QSettings& settings);
  void Save(QSettings& settings) const;
};

// The file the window remembers in: ~/.config/corvane/window.conf, apart from corvane.conf, which
// holds the command's defaults in a format of its own.
std::unique_ptr<QSettings> OpenWindowSettings();
