// The window's settings dialogs, what it remembers between starts, the preview and the results.
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSettings>

#include "app/window/QtCodePage.h"
#include "app/delivery/SendRun.h"
#include "app/window/corvane_u.h"
#include "app/window/BouncesDialog.h"
#include "app/window/ConnectionSettingsDialog.h"
#include "app/window/DeliverySettingsDialog.h"
#include "app/window/PasswordStore.h"
#include "app/window/PreviewDialog.h"
#include "app/window/ResultsDialog.h"
#include "app/window/SuppressionsDialog.h"
#include "app/window/WindowSettings.h"

void TForm1::ApplyRemembered() {
  const std::unique_ptr<QSettings> settings = OpenWindowSettings();
  const std::optional<TWindowSettings> remembered = TWindowSettings::Load(*settings);
  if (!remembered) return;
  Edit1->setText(remembered->subject);
  Edit2->setText(remembered->host);
  Edit3->setText(remembered->port);
  Edit4->setText(remembered->sender);
  Connection = remembered->connection;
  Delivery = remembered->delivery;
  CheckAction->setChecked(remembered->checkBeforeSending);
  Bounces = remembered->bounces;
  if (!Connection.rememberPassword || Connection.user.empty()) return;
  if (std::optional<Secret> kept = keyring_->Read(KeyringKey(Connection.user, QStringToCodePage(Edit2->text()))))
    password_ = std::move(*kept);
}

void TForm1::SaveSettings() const {
  TWindowSettings{Edit1->text(), Edit2->text(), Edit3->text(), Edit4->text(), Connection, Delivery,
                  CheckAction->isChecked(), Bounces}
      .Save(*OpenWindowSettings());
}

TConnectionSettingsDialog* TForm1::ConnectionDialog() {
  if (!connectionDialog_) {
    // The callback reads connectionDialog_ when a file is asked for, by which time the assignment
    // is done, so the chooser gets the dialog as its parent.
    connectionDialog_ = new TConnectionSettingsDialog([this] { return platform_->ChooseFile(connectionDialog_); }, this);
    connect(connectionDialog_, &QDialog::accepted, this, [this] { Guarded([this] { ApplyConnectionDialog(); }); });
  }
  return connectionDialog_;
}

TDeliverySettingsDialog* TForm1::DeliveryDialog() {
  if (!deliveryDialog_) {
    deliveryDialog_ = new TDeliverySettingsDialog([this] { return platform_->ChooseSaveFile(deliveryDialog_); }, this);
    connect(deliveryDialog_, &QDialog::accepted, this, [this] { Guarded([this] { ApplyDeliveryDialog(); }); });
  }
  return deliveryDialog_;
}

TResultsDialog* TForm1::ResultsView() {
  if (!resultsDialog_)
    resultsDialog_ = new TResultsDialog([this] { return platform_->ChooseSaveFile(resultsDialog_); }, this);
  return resultsDialog_;
}

TPreviewDialog* TForm1::Preview() {
  if (!previewDialog_)
    previewDialog_ = new TPreviewDialog([this](const QString& address) { Guarded([&] { SendTest(address); }); }, this);
  return previewDialog_;
}

TSuppressionsDialog* TForm1::Suppressions() {
  if (!suppressionsDialog_)
    suppressionsDialog_ = new TSuppressionsDialog(
        {[this] { return platform_->ChooseFile(suppressionsDialog_); },
         [this] { return platform_->ChooseSaveFile(suppressionsDialog_); },
         [this](const QString& text) { platform_->ShowException(suppressionsDialog_, text); }},
        this);
  return suppressionsDialog_;
}

TBouncesDialog* TForm1::BouncesDialog() {
  if (!bouncesDialog_)
    bouncesDialog_ = new TBouncesDialog(
        {[this] { return platform_->ChooseFile(bouncesDialog_); },
         [this] { return platform_->ChooseFolder(bouncesDialog_); },
         [this](const QString& text) { platform_->ShowWarning(bouncesDialog_, text); },
         [this](const QString& text) { platform_->ShowMessage(bouncesDialog_, text); },
         [this] { Guarded([this] { SuppressionsClick(); }); },
         [this](const TBounceCheckSettings& settings) {
           Bounces = settings;
           SaveSettings();
         }},
        *keyring_, this);
  return bouncesDialog_;
}

void TForm1::CloseDialogs() {
  for (QDialog* dialog : std::initializer_list<QDialog*>{connectionDialog_, deliveryDialog_, resultsDialog_,
                                                         previewDialog_, suppressionsDialog_, bouncesDialog_})
    if (dialog != nullptr) dialog->close();
}

void TForm1::ConnectionClick() {
  ConnectionDialog()->Show(Connection, PasswordKept(), Edit2->text(), Edit3->text());
  // open() returns at once; the choices arrive later through ApplyConnectionDialog.
  connectionDialog_->open();
}

void TForm1::DeliveryClick() {
  DeliveryDialog()->Show(Delivery);
  deliveryDialog_->open();
}

void TForm1::PreviewClick() {
  Preview()->Show(Memo2->toPlainText(), QFile::decodeName(QByteArray::fromStdString(PageFolder)));
  previewDialog_->AllowTest(!Running() && !Checking());
  previewDialog_->show();
  previewDialog_->raise();
}

// The store the delivery settings name: the one a run that skips suppressed addresses reads.
void TForm1::SuppressionsClick() {
  Suppressions()->Open(Delivery.StorePath());
  suppressionsDialog_->show();
  suppressionsDialog_->raise();
}

// Into the store the delivery settings name, as the Suppressions window shows it; not during a run.
void TForm1::BouncesClick() {
  BouncesDialog()->Show(Bounces, Delivery.StorePath());
  bouncesDialog_->AllowCheck(!Running() && !Checking());
  bouncesDialog_->show();
  bouncesDialog_->raise();
}

// Hands over the rows gathered so far; StartRun calls this again after a run if the dialog is
// visible, which brings in the rows added since.
void TForm1::ResultsClick() {
  ResultsView()->Show(Results.Rows());
  resultsDialog_->show();
  resultsDialog_->raise();
}

// The host and port go back to the form's boxes. A security choice brings its usual port with it
// unless the port is one the operator gave (any other than the one the previous choice brought, or
// 25 for Auto). The password is
// kept in memory; in the keyring too only when "remember" is ticked, and taken out when it is not.
void TForm1::ApplyConnectionDialog() {
  const TConnectionSettings chosen = ConnectionDialog()->Settings();
  std::optional<Secret> typed = connectionDialog_->TakePassword();
  // Must be read before Connection is replaced, as it depends on the previous choice. Going from
  // Auto to a choice with a usual port replaces 25 or an empty box, while 2525 stays.
  const std::string_view broughtPort = Connection.tls == SmtpTls::Auto ? DefaultPort : UsualPort(Connection.tls);
  const QString port = connectionDialog_->Port->text().trimmed();
  const bool bringPort = chosen.tls != Connection.tls && !UsualPort(chosen.tls).empty() &&
                         (port.isEmpty() || port.toStdString() == broughtPort);
  Edit2->setText(connectionDialog_->Host->text().trimmed());
  Edit3->setText(bringPort ? QString::fromUtf8(UsualPort(chosen.tls)) : port);
  const bool wasRemembered = Connection.rememberPassword;
  Connection = chosen;
  if (typed) password_ = std::move(*typed);
  // Comes after the typed password is taken over, so without a user that one is wiped too.
  if (Connection.user.empty()) password_.Wipe();
  const std::string key = KeyringKey(Connection.user, QStringToCodePage(Edit2->text()));
  if (Connection.rememberPassword && !Connection.user.empty() && PasswordKept()) {
    if (const std::optional<std::string> note = keyring_->Write(key, password_.View())) {
      // A note means the password was not stored; clearing the flag before SaveSettings keeps the
      // next start from looking for it in the keyring.
      Connection.rememberPassword = false;
      platform_->ShowMessage(this, QString::fromStdString(*note));
    }
  } else if (wasRemembered && !Connection.rememberPassword) {
    keyring_->Remove(key);
  }
  ShowConnectionNote();
  SaveSettings();
}

void TForm1::ShowConnectionNote() { ConnectionNote->setText(QString::fromStdString(ConnectionSummary(Connection))); }

void TForm1::ApplyDeliveryDialog() {
  const TDeliverySettings chosen = DeliveryDialog()->Settings();
  chosen.CampaignSettings();  // a rate that cannot be read is refused here, not at the run
  // Reached only if the line above did not throw, so a refused rate leaves both Delivery and the
  // stored settings unchanged.
  Delivery = chosen;
  SaveSettings();
}
