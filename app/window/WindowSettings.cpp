/*
 * Keeps the window's settings between sessions as keys in an INI file, grouped by prefixes such as
 * run/, connection/, delivery/ and bounces/. Load and Save mirror each other: a key written by one
 * must be read under the same name and in the same form by the other. Enumerations are stored as
 * numbers and checked when read, since the file can hold anything. OpenWindowSettings supplies the
 * QSettings object that both can work on.
 */
#include "app/window/WindowSettings.h"

#include <QCoreApplication>
#include <QSettings>
#include <algorithm>

namespace {

std::string Text(const QSettings& settings, const char* key) {
  // A missing key gives an empty string. The result is UTF-8, matching QString::fromStdString in
  // Save.
  return settings.value(key).toString().toStdString();
}

// Kept as the client's number; 0 or anything the window does not offer: the best the server offers.
std::optional<TAuthenticationType> Mechanism(const QSettings& settings) {
  const int kept = settings.value("connection/mechanism", static_cast<int>(atNone)).toInt();
  // Any other number, atNone included, gives nullopt, which Save writes back as atNone, so having
  // no choice survives a round trip.
  if (kept == atPlain || kept == atLogin) return static_cast<TAuthenticationType>(kept);
  return std::nullopt;
}

TBounceCheckSettings Bounces(const QSettings& settings) {
  // The default-constructed value supplies the fallbacks for the mailbox kind and the soft bounce
  // rule, so those defaults are not repeated here.
  TBounceCheckSettings bounces;
  const int kind = settings.value("bounces/mailbox", static_cast<int>(bounces.kind)).toInt();
  // Relies on Maildir being the lowest kind and Pop3 the highest, with no gaps between. A kind
  // added beyond Pop3 would load as the default until this bound is moved.
  if (kind >= static_cast<int>(TMailboxKind::Maildir) && kind <= static_cast<int>(TMailboxKind::Pop3))
    bounces.kind = static_cast<TMailboxKind>(kind);
  bounces.location = settings.value("bounces/location").toString();
  bounces.user = settings.value("bounces/user").toString();
  bounces.oauth2 = settings.value("bounces/oauth2", false).toBool();
  bounces.rememberPassword = settings.value("bounces/rememberPassword", false).toBool();
  bounces.caFile = settings.value("bounces/caFile").toString();
  // A missing key takes the rule's default, but a stored 0, a negative number or text that is no
  // number (toInt gives 0) is raised to 1. The days below are treated alike.
  bounces.rule.softLimit = std::max(1, settings.value("bounces/softLimit", bounces.rule.softLimit).toInt());
  bounces.rule.softDays = std::max(1, settings.value("bounces/softDays", bounces.rule.softDays).toInt());
  bounces.dryRun = settings.value("bounces/dryRun", false).toBool();
  return bounces;
}

void SaveBounces(const TBounceCheckSettings& bounces, QSettings& settings) {
  // The number goes to the file, so renumbering the kinds would change what files already saved
  // mean.
  settings.setValue("bounces/mailbox", static_cast<int>(bounces.kind));
  settings.setValue("bounces/location", bounces.location);
  settings.setValue("bounces/user", bounces.user);
  settings.setValue("bounces/oauth2", bounces.oauth2);
  settings.setValue("bounces/rememberPassword", bounces.rememberPassword);
  settings.setValue("bounces/caFile", bounces.caFile);
  settings.setValue("bounces/softLimit", bounces.rule.softLimit);
  settings.setValue("bounces/softDays", bounces.rule.softDays);
  settings.setValue("bounces/dryRun", bounces.dryRun);
}

}  // namespace

std::optional<TWindowSettings> TWindowSettings::Load(QSettings& settings) {
  // Save writes this key even when the host is empty, so its absence means nothing was saved yet.
  // The caller can then tell a first start from saved blanks.
  if (!settings.contains("run/host")) return std::nullopt;
  TWindowSettings loaded;
  loaded.subject = settings.value("run/subject").toString();
  loaded.host = settings.value("run/host").toString();
  loaded.port = settings.value("run/port").toString();
  loaded.sender = settings.value("run/sender").toString();

  TConnectionSettings& connection = loaded.connection;
  const int tls = settings.value("connection/security", static_cast<int>(SmtpTls::Auto)).toInt();
  // Auto is taken as the highest value and doubles as the fallback: -1 or a number above it loads
  // as Auto. A value added after Auto would be rejected here.
  connection.tls = tls >= 0 && tls <= static_cast<int>(SmtpTls::Auto) ? static_cast<SmtpTls>(tls) : SmtpTls::Auto;
  connection.user = Text(settings, "connection/user");
  connection.mechanism = Mechanism(settings);
  connection.rememberPassword = settings.value("connection/rememberPassword", false).toBool();
  connection.caFile = Text(settings, "connection/caFile");
  connection.connectTimeoutSeconds = settings.value("connection/connectTimeout", 0).toInt();
  connection.replyTimeoutSeconds = settings.value("connection/replyTimeout", 0).toInt();

  TDeliverySettings& delivery = loaded.delivery;
  delivery.keepGoing = settings.value("delivery/keepGoing", false).toBool();
  // The fallback applies only when the key is missing; a saved 0 stays 0 and is not turned into 3.
  delivery.retries = settings.value("delivery/retries", 3).toInt();
  delivery.rate = Text(settings, "delivery/rate");
  delivery.maxPerConnection = settings.value("delivery/maxPerConnection", 0).toInt();
  delivery.connections = settings.value("delivery/connections", 1).toInt();
  delivery.journal = Text(settings, "delivery/journal");
  delivery.skipSuppressed = settings.value("delivery/skipSuppressed", false).toBool();
  delivery.skipDuplicates = settings.value("delivery/skipDuplicates", false).toBool();
  delivery.bounceAddress = Text(settings, "delivery/bounceAddress");
  // On unless it was saved as off, so a file without this key still gets the check.
  loaded.checkBeforeSending = settings.value("run/checkBeforeSending", true).toBool();
  loaded.bounces = Bounces(settings);
  return loaded;  // "resume" is for one run, not remembered
}

// Writes each key whether or not it differs from its default, so later changes to the defaults in
// Load do not affect settings already saved. For passwords only the choice to remember them is
// written here, not the password.
void TWindowSettings::Save(QSettings& settings) const {
  settings.setValue("run/subject", subject);
  settings.setValue("run/host", host);
  settings.setValue("run/port", port);
  settings.setValue("run/sender", sender);
  settings.setValue("run/checkBeforeSending", checkBeforeSending);
  settings.setValue("connection/security", static_cast<int>(connection.tls));
  settings.setValue("connection/user", QString::fromStdString(connection.user));
  settings.setValue("connection/mechanism", static_cast<int>(connection.mechanism.value_or(atNone)));
  settings.setValue("connection/rememberPassword", connection.rememberPassword);
  settings.setValue("connection/caFile", QString::fromStdString(connection.caFile));
  settings.setValue("connection/connectTimeout", connection.connectTimeoutSeconds);
  settings.setValue("connection/replyTimeout", connection.replyTimeoutSeconds);
  settings.setValue("delivery/keepGoing", delivery.keepGoing);
  settings.setValue("delivery/retries", delivery.retries);
  settings.setValue("delivery/rate", QString::fromStdString(delivery.rate));
  settings.setValue("delivery/maxPerConnection", delivery.maxPerConnection);
  settings.setValue("delivery/connections", delivery.connections);
  settings.setValue("delivery/journal", QString::fromStdString(delivery.journal));
  settings.setValue("delivery/skipSuppressed", delivery.skipSuppressed);
  settings.setValue("delivery/skipDuplicates", delivery.skipDuplicates);
  settings.setValue("delivery/bounceAddress", QString::fromStdString(delivery.bounceAddress));
  SaveBounces(bounces, settings);
  // Writes the changes out now instead of leaving it to the event loop or the destructor, and
  // takes in changes other programs made to the file.
  settings.sync();
}

// The file's place depends on the organization name, so that must be set on the application before
// this is called; otherwise Load would look in a different place from the one saved to. The caller
// owns the returned object.
std::unique_ptr<QSettings> OpenWindowSettings() {
  return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QCoreApplication::organizationName(),
                                     "window");
}
