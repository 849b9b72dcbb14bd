/*
 * A form over TDeliverySettings: Show copies the settings into the fields and Settings builds a
 * new value from them. Signals keep two dependent fields in step, Retries with KeepGoing and
 * Resume with the journal path, whether the operator or Show makes the change. Disabling a field
 * doesn't clear it, so Settings has to decide what a disabled one means. The rate is passed on as
 * typed and is parsed only when the run's campaign settings are made.
 */
#include "app/window/DeliverySettingsDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/window/PathField.h"

TDeliverySettingsDialog::TDeliverySettingsDialog(std::function<std::optional<QString>()> chooseJournal,
                                                 QWidget* parent)
    : QDialog(parent), chooseJournal_(std::move(chooseJournal)) {
  setWindowTitle("Delivery settings");
  KeepGoing = new QCheckBox("&Keep going past refused addresses (retry deferred ones)", this);
  Retries = new QSpinBox(this);
  // 0 is allowed: keep going, but don't try a deferred address again.
  Retries->setRange(0, 20);
  Rate = new QLineEdit(this);
  Rate->setPlaceholderText("no limit; e.g. 10/s, 300/min, 5000/h");
  MaxPerConnection = new QSpinBox(this);
  MaxPerConnection->setRange(0, 1000000);
  // Qt shows this text in place of the minimum, so the box reads "no limit" at 0, the value that
  // means just that in the settings.
  MaxPerConnection->setSpecialValueText("no limit");
  Connections = new QSpinBox(this);
  Connections->setRange(1, MaxConnections);
  Journal = MakePathField("no journal", this);
  ChooseJournal = new QPushButton("&Browse...", this);
  Resume = new QCheckBox("Re&sume the run this journal records", this);
  SkipSuppressed = new QCheckBox("Skip addresses in the su&ppression store", this);
  SkipDuplicates = new QCheckBox("Send each address &once (skip duplicates)", this);
  BounceAddress = new QLineEdit(this);
  BounceAddress->setPlaceholderText("none: bounces go to the sender; e.g. bounces@example.net");
  connect(ChooseJournal, &QPushButton::clicked, this, [this] {
    // Setting the text also fires textChanged, so a browsed journal enables Resume just as a typed
    // one does.
    if (const std::optional<QString> file = chooseJournal_()) Journal->setText(*file);
  });
  // Retries mean something only to a run that keeps going, resuming only with a journal to resume.
  Retries->setEnabled(false);
  // The signals below fire only on a change. A new dialog shown with the defaults changes neither
  // KeepGoing nor Journal, so the disabled state has to be set here first.
  Resume->setEnabled(false);
  connect(KeepGoing, &QCheckBox::toggled, Retries, &QSpinBox::setEnabled);
  // Judged on the trimmed text, as Settings does, so a path of only spaces doesn't enable Resume.
  connect(Journal, &QLineEdit::textChanged, this,
          [this](const QString& journal) { Resume->setEnabled(!journal.trimmed().isEmpty()); });
  LayOut();
}

void TDeliverySettingsDialog::LayOut() {
  auto* journalRow = new QHBoxLayout;
  journalRow->addWidget(Journal, 1);
  journalRow->addWidget(ChooseJournal);
  auto* form = new QFormLayout;
  form->addRow(KeepGoing);
  form->addRow("&Retries:", Retries);
  form->addRow("R&ate:", Rate);
  form->addRow("&Mails per connection:", MaxPerConnection);
  form->addRow("&Connections:", Connections);
  auto* journalLabel = new QLabel("&Journal:", this);
  journalLabel->setBuddy(Journal);  // a label the form makes for a row of several fields has no buddy
  form->addRow(journalLabel, journalRow);
  form->addRow(Resume);
  form->addRow(SkipSuppressed);
  form->addRow(SkipDuplicates);
  form->addRow("&Bounce address:", BounceAddress);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  // Accepting checks nothing; a rate that can't be read is still accepted here and fails later, in
  // CampaignSettings.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* column = new QVBoxLayout(this);
  column->addLayout(form);
  column->addWidget(buttons);
  // Follows the rows from top to bottom, with each pair starting at the previous pair's end. A
  // field added to the form needs its place in this chain too.
  for (auto [from, to] : {std::pair<QWidget*, QWidget*>{KeepGoing, Retries}, {Retries, Rate}, {Rate, MaxPerConnection},
                          {MaxPerConnection, Connections}, {Connections, Journal}, {Journal, ChooseJournal},
                          {ChooseJournal, Resume}, {Resume, SkipSuppressed}, {SkipSuppressed, SkipDuplicates},
                          {SkipDuplicates, BounceAddress}, {BounceAddress, buttons}})
    QWidget::setTabOrder(from, to);
}

void TDeliverySettingsDialog::Show(const TDeliverySettings& settings) {
  // Checking the box emits toggled when its state changes, which enables or disables Retries to
  // match.
  KeepGoing->setChecked(settings.keepGoing);
  Retries->setValue(settings.retries);
  Rate->setText(QString::fromStdString(settings.rate));
  MaxPerConnection->setValue(settings.maxPerConnection);
  // The spin box holds values to its range, so a stored 0 is shown, and read back, as 1.
  Connections->setValue(settings.connections);
  Journal->setText(QString::fromStdString(settings.journal));
  Resume->setChecked(settings.resume);
  SkipSuppressed->setChecked(settings.skipSuppressed);
  SkipDuplicates->setChecked(settings.skipDuplicates);
  BounceAddress->setText(QString::fromStdString(settings.bounceAddress));
  KeepGoing->setFocus();
}

TDeliverySettings TDeliverySettingsDialog::Settings() const {
  TDeliverySettings settings;
  settings.keepGoing = KeepGoing->isChecked();
  // Read even while the box is disabled, so the number survives switching KeepGoing off and on
  // again.
  settings.retries = Retries->value();
  // Trimmed so that stray spaces don't count as a rate: "  " becomes empty, which means no limit.
  settings.rate = Rate->text().trimmed().toStdString();
  settings.maxPerConnection = MaxPerConnection->value();
  settings.connections = Connections->value();
  settings.journal = Journal->text().trimmed().toStdString();
  // Needs the journal read above. The box stays ticked when the path is erased, so a tick with an
  // empty journal is read as false.
  settings.resume = Resume->isChecked() && !settings.journal.empty();
  settings.skipSuppressed = SkipSuppressed->isChecked();
  settings.skipDuplicates = SkipDuplicates->isChecked();
  // Spaces alone give an empty address, which leaves bounces going to the sender and doesn't by
  // itself make the run a campaign.
  settings.bounceAddress = BounceAddress->text().trimmed().toStdString();
  return settings;
}
