#include "app/window/ConnectionSettingsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "app/window/PathField.h"
#include "app/window/SecretField.h"

namespace {

// One day. In milliseconds, as ApplyTo sets it, that is 86,400,000, which still fits an int.
constexpr int kLongestLimitSeconds = 24 * 60 * 60;

// The range starts at 1, so the box can't show the 0 that means the client's own limit; ShownLimit
// and ChosenLimit translate it.
QSpinBox* MakeLimit(QWidget* owner) {
  auto* box = new QSpinBox(owner);
  box->setRange(1, kLongestLimitSeconds);
  box->setSuffix(" s");
  return box;
}

// A limit is shown as the seconds it stands for; the client's own is kept as "none given", so that
// it follows the client.
int ShownLimit(int seconds, int clientLimit) { return seconds > 0 ? seconds : clientLimit; }
// The reverse of ShownLimit. With a client limit of 60, a stored 0 is shown as 60 and read back as
// 0, while 90 stays 90. Typing 60 by hand also gives 0.
int ChosenLimit(const QSpinBox* box, int clientLimit) { return box->value() == clientLimit ? 0 : box->value(); }

}  // namespace

// Creates every field before LayOut, which places them and links their tab order and so needs them
// all to exist.
TConnectionSettingsDialog::TConnectionSettingsDialog(std::function<std::optional<QString>()> chooseFile,
                                                     QWidget* parent)
    : QDialog(parent), chooseFile_(std::move(chooseFile)) {
  setWindowTitle("Connection settings");
  Host = new QLineEdit(this);
  Port = new QLineEdit(this);
  Security = new QComboBox(this);
  // Each item carries its enum value as data. Show and Settings go by that data, so items can be
  // reordered or reworded without changing what is stored.
  Security->addItem("Auto (STARTTLS when offered)", static_cast<int>(SmtpTls::Auto));
  Security->addItem("None", static_cast<int>(SmtpTls::None));
  Security->addItem("STARTTLS", static_cast<int>(SmtpTls::StartTls));
  Security->addItem("SSL/TLS", static_cast<int>(SmtpTls::Implicit));
  // XOAUTH2 takes the provider's access token in the password box; it is kept as a password is.
  Mechanism = new QComboBox(this);
  // atNone stands here for "no mechanism chosen", not for "no login"; an empty user is what turns
  // the login off.
  Mechanism->addItem("Automatic (the best the server offers)", static_cast<int>(atNone));
  Mechanism->addItem("PLAIN", static_cast<int>(atPlain));
  Mechanism->addItem("LOGIN", static_cast<int>(atLogin));
  Mechanism->addItem("XOAUTH2 (an access token as the password)", static_cast<int>(atXOAuth2));
  User = new QLineEdit(this);
  Password = new QLineEdit(this);
  Password->setEchoMode(QLineEdit::Password);
  Remember = new QCheckBox("&Remember the password in the desktop's keyring", this);
  CaFile = MakePathField("the system's certificates", this);
  ChooseCaFile = new QPushButton("&Browse...", this);
  ConnectTimeout = MakeLimit(this);
  ReplyTimeout = MakeLimit(this);
  Note = new QLabel(this);
  Note->setWordWrap(true);
  connect(ChooseCaFile, &QPushButton::clicked, this, [this] {
    // An empty result, as from a cancelled choice, leaves the current path alone.
    if (const std::optional<QString> file = chooseFile_()) CaFile->setText(*file);
  });
  LayOut();
}

void TConnectionSettingsDialog::LayOut() {
  auto* caRow = new QHBoxLayout;
  caRow->addWidget(CaFile, 1);
  caRow->addWidget(ChooseCaFile);
  auto* form = new QFormLayout;
  form->addRow("&Host:", Host);
  form->addRow("P&ort:", Port);
  form->addRow("&Security:", Security);
  form->addRow("Login &method:", Mechanism);
  form->addRow("&User:", User);
  form->addRow("&Password:", Password);
  form->addRow(QString(), Remember);
  auto* caLabel = new QLabel("&CA file:", this);
  caLabel->setBuddy(CaFile);  // a label the form makes for a row of several fields has no buddy
  form->addRow(caLabel, caRow);
  form->addRow("Connect &time limit:", ConnectTimeout);
  form->addRow("Reply time &limit:", ReplyTimeout);
  // The buttons only close the dialog with its result; taking over the values is left to the
  // caller.
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* column = new QVBoxLayout(this);
  column->addLayout(form);
  column->addWidget(Note);
  column->addWidget(buttons);
  // Each pair starts where the one before ended, making one chain from Host to the buttons. A new
  // field has to be linked in between two neighbours, or the chain breaks there.
  for (auto [from, to] : {std::pair<QWidget*, QWidget*>{Host, Port}, {Port, Security}, {Security, Mechanism},
                          {Mechanism, User}, {User, Password}, {Password, Remember},
                          {Remember, CaFile}, {CaFile, ChooseCaFile}, {ChooseCaFile, ConnectTimeout},
                          {ConnectTimeout, ReplyTimeout}, {ReplyTimeout, buttons}})
    QWidget::setTabOrder(from, to);
}

void TConnectionSettingsDialog::Show(const TConnectionSettings& settings, bool passwordKept, const QString& host,
                                     const QString& port) {
  Host->setText(host);
  Port->setText(port);
  Security->setCurrentIndex(Security->findData(static_cast<int>(settings.tls)));
  // findData gives -1 for a value the list lacks; max turns that into index 0, the automatic
  // choice, rather than an empty box.
  Mechanism->setCurrentIndex(std::max(0, Mechanism->findData(static_cast<int>(settings.mechanism.value_or(atNone)))));
  User->setText(QString::fromStdString(settings.user));
  // Drops what was typed in an earlier showing, so TakePassword can't return it for these
  // settings. The placeholder is the only sign that a password is held.
  ClearSecretField(Password);
  Password->setPlaceholderText(passwordKept ? "(kept; type to change)" : QString());
  Remember->setChecked(settings.rememberPassword);
  CaFile->setText(QString::fromStdString(settings.caFile));
  ConnectTimeout->setValue(ShownLimit(settings.connectTimeoutSeconds, DefaultConnectTimeoutSeconds()));
  ReplyTimeout->setValue(ShownLimit(settings.replyTimeoutSeconds, DefaultReplyTimeoutSeconds()));
  Note->clear();
  Host->setFocus();
}

TConnectionSettings TConnectionSettingsDialog::Settings() const {
  TConnectionSettings settings;
  settings.tls = static_cast<SmtpTls>(Security->currentData().toInt());
  if (const auto mechanism = static_cast<TAuthenticationType>(Mechanism->currentData().toInt()); mechanism != atNone)
    settings.mechanism = mechanism;
  // Trimmed, so a name of only spaces counts as no login. The CA path below is taken exactly as it
  // stands.
  settings.user = User->text().trimmed().toStdString();
  settings.rememberPassword = Remember->isChecked();
  settings.caFile = CaFile->text().toStdString();
  settings.connectTimeoutSeconds = ChosenLimit(ConnectTimeout, DefaultConnectTimeoutSeconds());
  settings.replyTimeoutSeconds = ChosenLimit(ReplyTimeout, DefaultReplyTimeoutSeconds());
  return settings;
}

std::optional<Secret> TConnectionSettingsDialog::TakePassword() { return TakeSecret(Password); }

void TConnectionSettingsDialog::SetNote(const QString& note) { Note->setText(note); }
