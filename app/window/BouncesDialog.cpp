/*
 * Lets the operator set up, start and watch a bounce check. Show fills the fields from the
 * settings and Settings reads them back. Check settles the password, looks for gaps, then hands a
 * job to a worker, whose queued calls return through CheckDecision, a table row each, and
 * CheckFinished, which releases the worker. The password lives in password_ and belongs to the
 * login named by passwordKey_, while remembered_ notes that the keyring is taken to hold it; these
 * three change together whenever the login does.
 */
#include "app/window/BouncesDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStringList>
#include <QTableWidget>
#include <QVBoxLayout>
#include <filesystem>

#include "app/mailbox/BounceSummary.h"
#include "app/window/PasswordStore.h"
#include "app/window/PathField.h"
#include "app/window/QtCodePage.h"
#include "app/window/SecretField.h"

namespace {

// As the command takes them: more than anyone means, fewer than one means nothing.
constexpr int kLongestRule = 100000;

// One source's texts: name for the list and the warning about a user not given, placeholder for an
// empty location, missing for the warning when the location is empty or has the wrong scheme.
struct SourceText {
  TMailboxKind kind;
  const char* name;
  const char* placeholder;
  const char* missing;
};

constexpr SourceText kSources[] = {
    {TMailboxKind::Imap, "IMAP", "imaps://host/INBOX, or imap://host/INBOX with STARTTLS",
     "Give the IMAP mailbox's URL: imaps://host/INBOX, or imap://host/INBOX with STARTTLS."},
    {TMailboxKind::Pop3, "POP3", "pop3s://host, or pop3://host with STARTTLS",
     "Give the POP3 mailbox's URL: pop3s://host, or pop3://host with STARTTLS."},
    {TMailboxKind::Maildir, "Maildir", "the Maildir folder (with new/ and cur/)", "Choose the Maildir folder."},
    {TMailboxKind::Mbox, "mbox", "the mbox file (only read, never changed)", "Choose the mbox file."},
};

const SourceText& TextOf(TMailboxKind kind) {
  for (const SourceText& source : kSources)
    if (source.kind == kind) return source;
  return kSources[0];
}

// The URL's scheme names the protocol; one of the other protocol's would read another mailbox
// than the one chosen.
bool SchemeFits(TMailboxKind kind, const QString& url) {
  const QStringList schemes = kind == TMailboxKind::Imap ? QStringList{"imap://", "imaps://"}
                                                         : QStringList{"pop3://", "pop3s://"};
  for (const QString& scheme : schemes)
    if (url.startsWith(scheme, Qt::CaseInsensitive)) return true;
  return false;
}

QSpinBox* MakeRuleBox(int least, const QString& suffix, QWidget* owner) {
  auto* box = new QSpinBox(owner);
  // A spin box clamps what it is given: with a least of 1, a stored rule of 0 shows and is read
  // back as 1.
  box->setRange(least, kLongestRule);
  box->setSuffix(suffix);
  return box;
}

QString Text(std::string_view bytes) { return CodePageToQString(bytes); }

QString SummaryText(const TBounceCheckEnd& end, bool dryRun) {
  QStringList lines;
  for (const std::string& line : BounceSummaryLines(end.counts, dryRun)) lines << QString::fromStdString(line);
  const QString counts = lines.join(", ");
  // A stop is named first even if closing the mailbox then failed; CheckFinished still warns of
  // that failure.
  if (end.stopped) return "Stopped: " + counts;
  if (!end.failure.empty()) return "Ended early: " + counts;
  return "Done: " + counts;
}

}  // namespace

TBouncesDialog::TBouncesDialog(Desktop desktop, TPasswordStore& keyring, QWidget* parent)
    : QDialog(parent), desktop_(std::move(desktop)), keyring_(keyring) {
  setWindowTitle("Check bounces");
  // The inputs are children of this pane, so one call locks them during a check, while Stop, the
  // table and Close belong to the dialog and stay usable.
  settingsPane_ = new QWidget(this);
  Source = new QComboBox(settingsPane_);
  for (const SourceText& source : kSources) Source->addItem(source.name, static_cast<int>(source.kind));
  Location = MakePathField(QString(), settingsPane_);
  ChooseLocation = new QPushButton("&Browse...", settingsPane_);
  User = new QLineEdit(settingsPane_);
  Method = new QComboBox(settingsPane_);
  Method->addItem("Password");
  Method->addItem("XOAUTH2 (an access token as the password)");
  Password = new QLineEdit(settingsPane_);
  Password->setEchoMode(QLineEdit::Password);
  Remember = new QCheckBox("&Remember the password in the desktop's keyring", settingsPane_);
  CaFile = MakePathField("the system's certificates", settingsPane_);
  ChooseCaFile = new QPushButton("Bro&wse...", settingsPane_);
  SoftLimit = MakeRuleBox(1, " days", settingsPane_);
  SoftDays = MakeRuleBox(1, " days", settingsPane_);
  SoftLimit->setToolTip("An address that bounced softly on this many days is suppressed");
  SoftDays->setToolTip("Soft bounces older than this are forgotten");
  DryRun = new QCheckBox("&Dry run: decide and show, change nothing", settingsPane_);
  CheckButton = new QPushButton("&Check", this);
  CheckButton->setDefault(true);
  StopButton = new QPushButton("S&top", this);
  StopButton->setToolTip("Stop after the message being read; what was decided is kept");
  SuppressionsButton = new QPushButton("&Suppressions...", this);
  Table = new QTableWidget(0, 6, this);
  Table->setHorizontalHeaderLabels({"Message", "Class", "Address", "Campaign/line", "Reason", "Status"});
  Table->verticalHeader()->hide();
  Table->setWordWrap(false);
  Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Table->setSelectionBehavior(QAbstractItemView::SelectRows);
  Summary = new QLabel(this);
  Summary->setWordWrap(true);

  // Connected only after the list is filled: adding the first item changes the index, and
  // ShowSource would then touch widgets not yet made. The constructor calls it once at its end
  // instead.
  connect(Source, &QComboBox::currentIndexChanged, this, [this] { ShowSource(); });
  connect(ChooseLocation, &QPushButton::clicked, this, [this] { Browse(); });
  connect(ChooseCaFile, &QPushButton::clicked, this, [this] {
    if (const std::optional<QString> file = desktop_.chooseFile()) CaFile->setText(*file);
  });
  connect(CheckButton, &QPushButton::clicked, this, [this] { Check(); });
  connect(StopButton, &QPushButton::clicked, this, [this] { StopCheck(); });
  connect(SuppressionsButton, &QPushButton::clicked, this, [this] { desktop_.openSuppressions(); });
  LayOut();
  ShowSource();
}

TBouncesDialog::~TBouncesDialog() = default;

void TBouncesDialog::LayOut() {
  auto* locationRow = new QHBoxLayout;
  locationRow->addWidget(Location, 1);
  locationRow->addWidget(ChooseLocation);
  auto* caRow = new QHBoxLayout;
  caRow->addWidget(CaFile, 1);
  caRow->addWidget(ChooseCaFile);
  auto* ruleRow = new QHBoxLayout;
  ruleRow->addWidget(new QLabel("suppress after bounces on", settingsPane_));
  ruleRow->addWidget(SoftLimit);
  ruleRow->addWidget(new QLabel("within", settingsPane_));
  ruleRow->addWidget(SoftDays);
  ruleRow->addStretch(1);
  auto* form = new QFormLayout(settingsPane_);
  form->setContentsMargins(0, 0, 0, 0);
  form->addRow("&Mailbox:", Source);
  // A label the form makes for a row of several fields has no buddy.
  const auto rowLabel = [this](const char* text, QWidget* buddy) {
    auto* label = new QLabel(text, settingsPane_);
    label->setBuddy(buddy);
    return label;
  };
  form->addRow(rowLabel("&Location:", Location), locationRow);
  form->addRow("&User:", User);
  form->addRow("Log &in with:", Method);
  form->addRow("&Password:", Password);
  form->addRow(QString(), Remember);
  form->addRow(rowLabel("C&A file:", CaFile), caRow);
  form->addRow(rowLabel("S&oft bounces:", SoftLimit), ruleRow);
  form->addRow(QString(), DryRun);

  auto* actions = new QHBoxLayout;
  actions->addWidget(CheckButton);
  actions->addWidget(StopButton);
  actions->addStretch(1);
  actions->addWidget(SuppressionsButton);
  auto* close = new QDialogButtonBox(QDialogButtonBox::Close, this);
  // QDialog::reject ends in done, so the Close button also stops a check and keeps the password.
  connect(close, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* column = new QVBoxLayout(this);
  column->addWidget(settingsPane_);
  column->addLayout(actions);
  column->addWidget(Table, 1);
  column->addWidget(Summary);
  column->addWidget(close);
  QWidget* order[] = {Source, Location, ChooseLocation, User, Method, Password, Remember, CaFile, ChooseCaFile,
                      SoftLimit, SoftDays, DryRun, CheckButton, StopButton, SuppressionsButton, Table, close};
  for (std::size_t i = 1; i < std::size(order); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
  // The reason takes the room left, so that every column is in sight without scrolling.
  for (const auto& [column, width] : {std::pair{0, 170}, {1, 85}, {2, 170}, {3, 95}, {5, 60}})
    Table->setColumnWidth(column, width);
  // The five fixed columns take 580 of the opening width of 880, which leaves the reason less than
  // 300.
  Table->horizontalHeader()->setSectionResizeMode(4, QHeaderView::Stretch);
  resize(880, 560);
}

void TBouncesDialog::Show(const TBounceCheckSettings& settings, const std::string& storePath) {
  if (Checking()) return;
  storePath_ = storePath;
  setWindowTitle("Check bounces - " + Text(storePath));
  Source->setCurrentIndex(std::max(0, Source->findData(static_cast<int>(settings.kind))));
  Location->setText(settings.location);
  User->setText(settings.user);
  Method->setCurrentIndex(settings.oauth2 ? 1 : 0);
  Remember->setChecked(settings.rememberPassword);
  CaFile->setText(settings.caFile);
  SoftLimit->setValue(settings.rule.softLimit);
  SoftDays->setValue(settings.rule.softDays);
  DryRun->setChecked(settings.dryRun);
  // For the same login a password typed earlier stays in memory. For another it is wiped, and the
  // saved setting is taken as word that the keyring holds one.
  if (settings.KeyringKey() != passwordKey_) {
    password_.Wipe();
    passwordKey_ = settings.KeyringKey();
    remembered_ = settings.rememberPassword;
  }
  ClearSecretField(Password);
  Password->setPlaceholderText(!password_.Empty() || remembered_ ? "(kept; type to change)" : QString());
  // Called outright because setCurrentIndex signals nothing when the index stays the same.
  ShowSource();
  Source->setFocus();
}

TBounceCheckSettings TBouncesDialog::Settings() const {
  TBounceCheckSettings settings;
  settings.kind = static_cast<TMailboxKind>(Source->currentData().toInt());
  settings.location = Location->text().trimmed();
  settings.user = User->text().trimmed();
  settings.oauth2 = Method->currentIndex() == 1;
  settings.rememberPassword = Remember->isChecked();
  settings.caFile = CaFile->text().trimmed();
  settings.rule.softLimit = SoftLimit->value();
  settings.rule.softDays = SoftDays->value();
  settings.dryRun = DryRun->isChecked();
  return settings;
}

void TBouncesDialog::ShowSource() {
  Location->setPlaceholderText(TextOf(static_cast<TMailboxKind>(Source->currentData().toInt())).placeholder);
  EnableControls();
}

void TBouncesDialog::Browse() {
  const bool folder = static_cast<TMailboxKind>(Source->currentData().toInt()) == TMailboxKind::Maildir;
  if (const std::optional<QString> chosen = folder ? desktop_.chooseFolder() : desktop_.chooseFile())
    Location->setText(*chosen);
}

void TBouncesDialog::EnableControls() {
  const bool remote = IsRemoteMailbox(static_cast<TMailboxKind>(Source->currentData().toInt()));
  // A child set enabled inside a disabled pane stays unusable until the pane is enabled, so the
  // login fields can be set in any state and come out right when the check ends.
  settingsPane_->setEnabled(!Checking());
  for (QWidget* login : std::initializer_list<QWidget*>{User, Method, Password, Remember, CaFile, ChooseCaFile})
    login->setEnabled(remote);
  ChooseLocation->setEnabled(!remote);
  CheckButton->setEnabled(allowed_ && !Checking());
  StopButton->setEnabled(Checking());
}

void TBouncesDialog::AllowCheck(bool allowed) {
  // Stored, so that the end of a check does not turn the button on while checking is not allowed.
  allowed_ = allowed;
  EnableControls();
}

std::optional<QString> TBouncesDialog::Missing(const TBounceCheckSettings& settings) const {
  const SourceText& source = TextOf(settings.kind);
  if (settings.location.isEmpty()) return QString(source.missing);
  if (IsRemoteMailbox(settings.kind)) {
    if (!SchemeFits(settings.kind, settings.location)) return QString(source.missing);
    if (settings.user.isEmpty()) return QString("Give the user to log in to the %1 server as.").arg(source.name);
    // Looks at the held password, not the field, so KeepPassword and the keyring lookup must have
    // run first.
    if (password_.Empty())
      return QString(settings.oauth2 ? "Type the XOAUTH2 access token of %1." : "Type the password of %1.")
          .arg(settings.user);
  }
  // A dry run changes nothing, not even by making a store.
  if (settings.dryRun && !std::filesystem::exists(storePath_))
    return "There is no suppression store at " + Text(storePath_) + ": no mail was sent with it";
  return std::nullopt;
}

// As for the SMTP login: in memory always, in the keyring too only when "remember" is ticked, and
// taken out of it when it is not.
void TBouncesDialog::KeepPassword(const TBounceCheckSettings& settings) {
  const std::string key = settings.KeyringKey();
  // A password kept for one login must not be sent for another. Wiping comes before the field is
  // read, so what is typed now counts for the new login; if nothing was typed, password_ stays
  // empty and Check may ask the keyring.
  if (key != passwordKey_) {
    password_.Wipe();
    passwordKey_ = key;
    remembered_ = false;
  }
  std::optional<Secret> secret = TakeSecret(Password);
  const bool typed = secret.has_value();
  if (typed) password_ = std::move(*secret);
  if (!IsRemoteMailbox(settings.kind) || settings.user.isEmpty()) return;
  // Writes only what is new to the keyring: a password just typed, or one held in memory when the
  // box is ticked later. A second Check with nothing typed writes nothing.
  if (settings.rememberPassword && !password_.Empty() && (typed || !remembered_)) {
    // Write answers with a note when it failed. Unticking the box makes the next Settings() say
    // the password is not remembered.
    if (const std::optional<std::string> note = keyring_.Write(key, password_.View())) {
      Remember->setChecked(false);
      desktop_.showMessage(QString::fromStdString(*note));
    } else {
      remembered_ = true;
    }
  } else if (!settings.rememberPassword && remembered_) {
    keyring_.Remove(key);
    remembered_ = false;
  }
}

void TBouncesDialog::Check() {
  if (Checking() || !allowed_) return;
  KeepPassword(Settings());
  const TBounceCheckSettings settings = Settings();  // "remember" is off when no keyring answered
  // Handed on before the checks below, so incomplete settings are passed on as well.
  desktop_.remember(settings);
  // A password in memory wins over the keyring's. KeepPassword has just set passwordKey_ to this
  // login, and remembered_ then spares writing back what was read.
  if (IsRemoteMailbox(settings.kind) && password_.Empty() && settings.rememberPassword && !settings.user.isEmpty()) {
    if (std::optional<Secret> kept = keyring_.Read(passwordKey_)) {
      password_ = std::move(*kept);
      remembered_ = true;
    }
  }
  if (const std::optional<QString> missing = Missing(settings)) {
    desktop_.showWarning(*missing);
    return;
  }
  TBounceCheckJob job;
  job.kind = settings.kind;
  job.location = settings.Location();
  job.storePath = storePath_;
  job.reading = {settings.rule, settings.dryRun};
  // Exactly one of the two secrets is filled, by the login method. The job holds copies that the
  // worker wipes when it ends, while password_ stays for the next check.
  if (IsRemoteMailbox(settings.kind)) {
    job.login.user = settings.user.toStdString();
    job.login.caFile = QFile::encodeName(settings.caFile).toStdString();
    (settings.oauth2 ? job.login.oauthToken : job.login.password).assign(password_.View());
  }
  // Kept for CheckFinished, whose summary must be worded for the check that ran.
  dryRun_ = settings.dryRun;
  Table->setRowCount(0);
  Summary->setText("Reading " + settings.location + "...");
  TBounceCheckListener& listener = *this;
  worker_ = std::make_unique<TBounceCheckWorker>(std::move(job), *this, listener);
  EnableControls();
  // However fast the thread is, its calls are queued, so none reaches the dialog before Check has
  // returned to the event loop.
  worker_->Start();
}

void TBouncesDialog::StopCheck() {
  // done calls this on every close, so having no worker is normal. It only asks: the worker is
  // released when CheckFinished comes.
  if (!worker_) return;
  worker_->Stop();
  Summary->setText("Stopping after the message being read...");
}

void TBouncesDialog::CheckDecision(const std::string& sourceId, const TReportDecision& decision) {
  const int row = Table->rowCount();
  Table->insertRow(row);
  // In the order of the header labels; the tooltip repeats the text because a narrow column cuts
  // it short.
  const QString cells[] = {Text(sourceId),        QString::fromUtf8(ReportClassName(decision.kind)),
                           Text(decision.address), QString::fromStdString(CampaignLine(decision)),
                           Text(decision.reason),  Text(decision.status)};
  for (int column = 0; column < static_cast<int>(std::size(cells)); ++column) {
    auto* item = new QTableWidgetItem(cells[column]);
    item->setToolTip(cells[column]);
    Table->setItem(row, column, item);
  }
}

// The worker has posted its last call: it is let go (its thread ending) before the end is shown.
void TBouncesDialog::CheckFinished(const TBounceCheckEnd& end) {
  // Resetting joins the thread, a short wait as it has nothing left to do. The end stays valid,
  // because it belongs to the queued call rather than to the worker.
  worker_.reset();
  EnableControls();
  Summary->setText(SummaryText(end, dryRun_));
  if (end.failure.empty()) return;
  QString failure = Text(end.failure);
  if (end.counts.read > 0) failure += " (the decisions the summary counts are kept)";
  desktop_.showWarning(failure);
}

// Closed during a check, the dialog lets the check end after the message being read; what was
// typed is kept as "remember" says.
void TBouncesDialog::done(int result) {
  StopCheck();
  // KeepPassword can untick the box when the keyring refuses, so the settings are read again for
  // remember. A running job has its own copy of the secret and is not affected.
  KeepPassword(Settings());
  desktop_.remember(Settings());
  QDialog::done(result);
}
