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

bool TBounceCheckSettings::operator==(const TBounceCheckSettings& other) const {
  return kind == other.kind && location == other.location && user == other.user && oauth2 == other.oauth2 &&
         rememberPassword == other.rememberPassword && caFile == other.caFile &&
         rule.softLimit == other.rule.softLimit && rule.softDays == other.rule.softDays && dryRun == other.dryRun;
}
