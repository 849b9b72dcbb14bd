/*
 * Turns the fields into byte strings for other code; both methods trim the location, so blanks
 * around it alter neither the key nor the path.
 */
#include "app/window/BounceCheckSettings.h"

#include <QFile>

#include "app/window/ConnectionSettings.h"

std::string TBounceCheckSettings::KeyringKey() const {
  return ::KeyringKey(user.toStdString(), location.trimmed().toStdString());
}

std::string TBounceCheckSettings::Location() const {
  const QString trimmed = location.trimmed();
  return IsRemoteMailbox(kind) ? trimmed.toStdString() : QFile::encodeName(trimmed).toStdString();
}
