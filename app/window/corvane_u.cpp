#include "app/window/corvane_u.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>

#include "app/page/InlineImages.h"
#include "app/input/MemoText.h"
#include "app/page/ImagesOutsideFolder.h"
#include "app/page/MissedImages.h"
#include "app/page/PageCharset.h"
#include "app/page/UnmappableCharacters.h"
#include "app/window/QtCodePage.h"
#include "app/delivery/SendRun.h"
#include "app/window/KeychainPasswordStore.h"
#include "app/window/MemoTextLines.h"
#include "platform/Locale.h"
#include "smtp/IdSMTP.h"

TForm1* Form1 = nullptr;

namespace {

constexpr int kCounterWidth = 72;
constexpr int kCounterHeight = 18;

// The designed font is a Big5 Ming face; AR PL UMing TW is its Linux counterpart, and other CJK
// faces stand in where it is missing so that the Chinese captions still render.
QFont FormFont() {
  QFont font;
  font.setFamilies({"AR PL UMing TW", "AR PL UMing HK", "AR PL UKai TW", "Noto Sans CJK TC", "Noto Serif CJK TC",
                    "WenQuanYi Zen Hei", "WenQuanYi Micro Hei", "Droid Sans Fallback"});
  font.setPixelSize(11);
  font.setBold(true);
  return font;
}

QString Text(std::string_view bytes) { return CodePageToQString(bytes); }

const std::string& SystemCodePage() { return RecordedLocale().codePage; }

std::string Bytes(const QString& text) { return QStringToCodePage(text); }

// Black captions as designed, for an enabled button only: a disabled one keeps the style's greyed
// caption, so that "stop" does not look clickable when idle nor "send mail" during a run.
QPushButton* MakeButton(const char* caption, QWidget* owner) {
  auto* button = new QPushButton(caption, owner);
  QPalette palette = button->palette();
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
    palette.setColor(group, QPalette::ButtonText, Qt::black);
  button->setPalette(palette);
  return button;
}

QPlainTextEdit* MakeMemo(QWidget* owner) {
  auto* memo = new QPlainTextEdit(owner);
  memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  memo->setTabChangesFocus(true);  // Tab moves on through the tab order, as in every other control
  return memo;
}

// White bold figures centred in a fixed-width maroon box.
QLabel* MakeCounter(QWidget* owner) {
  auto* counter = new QLabel(owner);
  counter->setFixedSize(kCounterWidth, kCounterHeight);
  counter->setAlignment(Qt::AlignCenter);
  counter->setAutoFillBackground(true);
  QPalette palette = counter->palette();
  palette.setColor(QPalette::Window, QColor(0x80, 0x00, 0x00));
  palette.setColor(QPalette::WindowText, Qt::white);
  counter->setPalette(palette);
  return counter;
}

// The memo's text for its lines: each line followed by a line break, so that a last line that is
// empty still counts (the empty line after the last break does not).
QString MemoDisplayText(const TStringList& lines, const std::string& codePage) {
  std::string bytes;
  for (const std::string& line : lines) {
    bytes += line;
    bytes += '\n';
  }
  return CodePageToQString(bytes, codePage);
}

// "page (big5): 新 U+65B0, 品 U+54C1", or empty when there are none.
QString CharactersNote(const char* field, const std::string& codePage, const std::vector<char32_t>& characters) {
  if (characters.empty()) return {};
  QStringList named;
  for (const char32_t c : characters) named << QString::fromUcs4(&c, 1) + " " + QString::fromStdString(CodePointName(c));
  return QString("%1 (%2): %3").arg(field, QString::fromStdString(codePage), named.join(", "));
}

// What the field's code page cannot write ("subject (UTF-8): ☕ U+2615"). The window's texts are
// characters, so the code page is asked about them rather than about bytes that might have been
// written in UTF-8, as the command must.
QString UnwritableNote(const char* field, const QString& text, const std::string& codePage) {
  return CharactersNote(field, codePage, CodePageCharacters(codePage).Unwritable(TextCharacters(text)));
}

// The characters of the page as loaded that are written in UTF-8 rather than in its charset (a
// UTF-8 file that declares Big5): sent as loaded, they arrive garbled.
QString Utf8InPageNote(const TStringList& lines, const std::string& codePage) {
  std::vector<char32_t> found;
  for (const UnmappableCharacter& c : CodePageCharacters(codePage).Unmappable(lines)) found.push_back(c.code);
  return CharactersNote("page", codePage, found);
}

// The bundled sample page, address list and picture: beside the program once installed, or in
// the source tree that holds the build folder.
QString ExamplesFolder() {
  const QDir programDir(QCoreApplication::applicationDirPath());
  QStringList candidates = {programDir.filePath("examples"), programDir.filePath("../share/corvane/examples")};
  QDir ancestor = programDir;
  for (int up = 0; up < 4 && ancestor.cdUp(); ++up) candidates << ancestor.filePath("examples");
#ifdef CORVANE_SOURCE_DIR
  candidates << QString::fromUtf8(CORVANE_SOURCE_DIR "/examples");
#endif
  for (const QString& candidate : candidates)
    if (QFileInfo::exists(candidate + "/page.html") && QFileInfo::exists(candidate + "/addresses.txt"))
      return QDir(candidate).absolutePath();
  return {};
}

}  // namespace

std::optional<QString> TFormPlatform::ChooseFile(QWidget* owner) {
  const QString fileName = QFileDialog::getOpenFileName(owner);
  if (fileName.isEmpty()) return std::nullopt;
  return fileName;
}

std::optional<QString> TFormPlatform::ChooseFolder(QWidget* owner) {
  const QString folder = QFileDialog::getExistingDirectory(owner);
  if (folder.isEmpty()) return std::nullopt;
  return folder;
}

void TFormPlatform::ShowMessage(QWidget* owner, const QString& text) {
  QMessageBox::information(owner, QApplication::applicationName(), text);
}

void TFormPlatform::ShowException(QWidget* owner, const QString& message) {
  QMessageBox::critical(owner, QApplication::applicationName(), message);
}

void TFormPlatform::ShowWarning(QWidget* owner, const QString& text) {
  QMessageBox::warning(owner, QApplication::applicationName(), text);
}

bool TFormPlatform::ConfirmSend(QWidget* owner, const QString& text) {
  QMessageBox box(QMessageBox::Warning, QApplication::applicationName(), text, QMessageBox::NoButton, owner);
  QPushButton* send = box.addButton("Send anyway", QMessageBox::AcceptRole);
  box.setDefaultButton(box.addButton(QMessageBox::Cancel));
  box.exec();
  return box.clickedButton() == send;
}

// Two answers, not three: a "Cancel" beside "Keep sending" would do the same thing under another name.
bool TFormPlatform::ConfirmStopOnClose(QWidget* owner) {
  QMessageBox box(QMessageBox::Question, QApplication::applicationName(),
                  "Mails are going out. Stop after the mail in flight and close the window?", QMessageBox::NoButton,
                  owner);
  QPushButton* stop = box.addButton("Stop after the mail in flight", QMessageBox::AcceptRole);
  QPushButton* keep = box.addButton("Keep sending", QMessageBox::RejectRole);
  box.setDefaultButton(keep);
  box.setEscapeButton(keep);
  box.exec();
  return box.clickedButton() == stop;
}

std::optional<QString> TFormPlatform::ChooseSaveFile(QWidget* owner) {
  const QString fileName = QFileDialog::getSaveFileName(owner);
  if (fileName.isEmpty()) return std::nullopt;
  return fileName;
}

std::unique_ptr<TPasswordStore> TFormPlatform::OpenPasswordStore() {
  return std::make_unique<TKeychainPasswordStore>();
}

bool TOpenDialog::Execute(QWidget* owner) {
  const std::optional<QString> chosen = platform_.ChooseFile(owner);
  if (!chosen) return false;
  FileName = *chosen;
  return true;
}

// A failure that reaches the window is shown in the default error box; the window stays open.
void TForm1::Guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& failure) {
    platform_->ShowException(this, Text(failure.what()));
  }
}

TForm1::TForm1(std::unique_ptr<TFormPlatform> platform, QWidget* parent)
    : QWidget(parent),
      platform_(std::move(platform)),
      OpenDialog1(*platform_),
      OpenDialog2(*platform_),
      IdSMTP1(std::make_unique<TIdSMTP>()),
      keyring_(platform_->OpenPasswordStore()) {
  CreateControls();
  CreateAttachmentControls();
  CreateRunControls();
  LayOutControls();
  LoadDesignedContents();
  FormCreate();
  ApplyRemembered();
  ShowConnectionNote();
}

TForm1::~TForm1() = default;

void TForm1::CreateControls() {
  setWindowTitle("Form1");
  setFont(FormFont());
  Button1 = MakeButton("load mail address", this);
  Memo1 = MakeMemo(this);
  Button2 = MakeButton("load html", this);
  Memo2 = MakeMemo(this);
  Label1 = new QLabel("subject", this);
  Edit1 = new QLineEdit(this);
  Label2 = new QLabel("smtp host", this);
  Edit2 = new QLineEdit(this);
  Label3 = new QLabel("smtp port", this);
  Edit3 = new QLineEdit(this);
  Label4 = new QLabel("from", this);
  Edit4 = new QLineEdit(this);
  Label5 = new QLabel(QString::fromUtf8("全部筆數"), this);
  Label6 = MakeCounter(this);
  Label7 = new QLabel(QString::fromUtf8("完成筆數"), this);
  Label8 = MakeCounter(this);
  Button3 = MakeButton("send mail", this);
  CheckBox1 = new QCheckBox("HTML-aware images", this);
  CheckBox2 = new QCheckBox("images outside the page's folder", this);
  CheckBox2->setEnabled(false);

  QWidget::setTabOrder(Button1, Memo1);
  QWidget::setTabOrder(Memo1, Button2);
  QWidget::setTabOrder(Button2, Memo2);
  QWidget::setTabOrder(Memo2, Edit1);
  QWidget::setTabOrder(Edit1, Edit2);
  QWidget::setTabOrder(Edit2, Edit3);
  QWidget::setTabOrder(Edit3, Edit4);
  QWidget::setTabOrder(Edit4, Button3);
  QWidget::setTabOrder(Button3, CheckBox1);  // the designed order first, the image settings after it
  QWidget::setTabOrder(CheckBox1, CheckBox2);

  connect(Button1, &QPushButton::clicked, this, [this] { Guarded([this] { Button1Click(); }); });
  connect(Button2, &QPushButton::clicked, this, [this] { Guarded([this] { Button2Click(); }); });
  connect(Button3, &QPushButton::clicked, this, [this] { Guarded([this] { Button3Click(); }); });
  connect(CheckBox1, &QCheckBox::toggled, CheckBox2, &QCheckBox::setEnabled);
  Memo1->installEventFilter(this);
}

// The new commands live in a menu and the stop button takes no focus, so that the designed tab
// order is kept; Alt opens the menu and Esc stops a run.
void TForm1::CreateRunControls() {
  MenuBar1 = new QMenuBar(this);
  QMenu* settings = MenuBar1->addMenu("&Settings");
  ConnectionAction = settings->addAction("&Connection...");
  DeliveryAction = settings->addAction("&Delivery...");
  SuppressionsAction = settings->addAction("S&uppressions...");
  QMenu* run = MenuBar1->addMenu("&Run");
  PreviewAction = run->addAction("&Preview...");
  CheckAction = run->addAction("&Check before sending");
  CheckAction->setCheckable(true);
  CheckAction->setChecked(true);
  ResultsAction = run->addAction("&Results...");
  BouncesAction = run->addAction("Check &bounces...");
  StopAction = run->addAction("&Stop");
  StopAction->setShortcut(QKeySequence(Qt::Key_Escape));
  StopAction->setShortcutContext(Qt::WindowShortcut);
  addAction(StopAction);  // Esc works with the menu closed
  StopAction->setEnabled(false);

  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setRange(0, 1);
  ProgressBar1->setValue(0);
  ProgressBar1->setFormat("%v / %m");
  ProgressBar1->setTextVisible(false);  // no figures before the first run
  ConnectionNote = new QLabel(this);
  ProgressLabel = new QLabel(this);
  StopButton = MakeButton("stop", this);
  StopButton->setFocusPolicy(Qt::NoFocus);
  StopButton->setToolTip("Stop the run after the mail in flight (Esc)");
  StopButton->setEnabled(false);

  connect(ConnectionAction, &QAction::triggered, this, [this] { Guarded([this] { ConnectionClick(); }); });
  connect(DeliveryAction, &QAction::triggered, this, [this] { Guarded([this] { DeliveryClick(); }); });
  connect(SuppressionsAction, &QAction::triggered, this, [this] { Guarded([this] { SuppressionsClick(); }); });
  connect(BouncesAction, &QAction::triggered, this, [this] { Guarded([this] { BouncesClick(); }); });
  connect(PreviewAction, &QAction::triggered, this, [this] { Guarded([this] { PreviewClick(); }); });
  connect(ResultsAction, &QAction::triggered, this, [this] { Guarded([this] { ResultsClick(); }); });
  retryTimer_ = new QTimer(this);
  retryTimer_->setInterval(1000);
  connect(retryTimer_, &QTimer::timeout, this, [this] { ShowRetryWait(); });
  connect(StopAction, &QAction::triggered, this, [this] { StopClick(); });
  connect(StopButton, &QPushButton::clicked, this, [this] { StopClick(); });
}

// Left: "load mail address", the list, the two counter rows. Right: "load html", the page (about
// half the height), the four settings, "send mail" at the bottom right.
void TForm1::LayOutControls() {
  auto* left = new QVBoxLayout;
  left->addWidget(Button1, 0, Qt::AlignLeft);
  left->addWidget(Memo1, 1);
  for (auto [caption, counter] : {std::pair{Label7, Label8}, std::pair{Label5, Label6}}) {
    auto* row = new QHBoxLayout;
    row->addWidget(caption);
    row->addWidget(counter);
    row->addStretch(1);
    left->addLayout(row);
  }

  auto* settings = new QGridLayout;
  int row = 0;
  for (auto [caption, edit] : {std::pair{Label1, Edit1}, std::pair{Label2, Edit2}, std::pair{Label3, Edit3},
                               std::pair{Label4, Edit4}}) {
    settings->addWidget(caption, row, 0);
    settings->addWidget(edit, row, 1);
    ++row;
  }
  auto* right = new QVBoxLayout;
  right->addWidget(Button2, 0, Qt::AlignLeft);
  right->addWidget(Memo2, 1);
  right->addLayout(settings);
  right->addWidget(ConnectionNote, 0, Qt::AlignLeft);
  right->addWidget(CheckBox1, 0, Qt::AlignLeft);
  right->addWidget(CheckBox2, 0, Qt::AlignLeft);
  auto* attachments = new QGridLayout;
  attachments->addWidget(AttachmentsLabel, 0, 0, Qt::AlignTop);
  attachments->addWidget(AttachmentList, 0, 1, 2, 1);
  attachments->addWidget(AttachButton, 0, 2);
  attachments->addWidget(DetachButton, 1, 2, Qt::AlignTop);
  attachments->setColumnStretch(1, 1);
  right->addLayout(attachments);
  right->addStretch(0);
  right->addWidget(Button3, 0, Qt::AlignRight);

  auto* columns = new QHBoxLayout;
  columns->addLayout(left, 2);
  columns->addLayout(right, 3);
  auto* progress = new QHBoxLayout;
  progress->addWidget(ProgressBar1, 1);
  progress->addWidget(ProgressLabel, 1);
  progress->addWidget(StopButton);
  auto* window = new QVBoxLayout(this);
  window->setMenuBar(MenuBar1);
  window->addLayout(columns, 1);
  window->addLayout(progress);
  resize(540, 430);
}

// The designed contents: the sample address line and the sample page, whose picture lies beside it.
void TForm1::LoadDesignedContents() {
  const QString examples = ExamplesFolder();
  if (examples.isEmpty()) return;
  Memo1->setPlainText(
      MemoDisplayText(LoadAddressLines(QFile::encodeName(examples + "/addresses.txt").toStdString()), SystemCodePage()));
  ShowPage(LoadMemoLines(QFile::encodeName(examples + "/page.html").toStdString()));
  PageFolder = QFile::encodeName(examples).toStdString();
}

void TForm1::FormCreate() {
  ImageExtensions = std::make_unique<TStringList>(BuildImageExtensions());
  for (QLineEdit* edit : {Edit1, Edit2, Edit3, Edit4}) edit->clear();
  Label6->clear();
  Label8->clear();
  Label6->setText(QString::number(LineCount(Memo1)));
  Edit3->setText(Text(DefaultPort));
  Edit1->setText(Text(DefaultSubject));
  Edit2->setText(Text(DefaultHost));
  Edit4->setText(Text(DefaultSender));
}

void TForm1::FormClose() { ImageExtensions.reset(); }

void TForm1::Button1Click() {
  if (!OpenDialog1.Execute(this)) return;
  LoadMemo(Memo1, OpenDialog1.FileName, LoadAddressLines);
  Label6->setText(QString::number(LineCount(Memo1)));
}

void TForm1::Memo1Exit() { Label6->setText(QString::number(LineCount(Memo1))); }

void TForm1::Button2Click() {
  if (!OpenDialog2.Execute(this)) return;
  Memo2->clear();  // a file that cannot be opened or is refused leaves it empty
  pageCharset_.clear();
  ShowPage(LoadMemoLines(QFile::encodeName(OpenDialog2.FileName).toStdString()));
  PageFolder = QFile::encodeName(QFileInfo(OpenDialog2.FileName).absolutePath()).toStdString();
}

// The list is made into lines on the worker: a long one takes a while the window need not wait.
void TForm1::Button3Click() {
  if (Running() || Checking() || !ConfirmWritable()) return;
  SendRunInput input = RunInput();
  if (input.inlineImages == InlineImageMode::Classic && !(ConfirmMissedImages(input) && ConfirmOutsideImages(input)))
    return;
  QString addressText = Memo1->document()->toRawText();
  if (CheckAction->isChecked() && !ConfirmChecked(input, addressText)) return;
  Results.Clear();
  if (!StartRun(TSendJob{std::move(input), std::move(addressText), *ImageExtensions, Delivery}, false)) return;
  if (lastEnd_.started && (lastEnd_.failed || lastEnd_.stopped || Results.AnyUndelivered())) ResultsClick();
}

SendRunInput TForm1::RunInput() const {
  SendRunInput input;
  input.subject = Bytes(Edit1->text());
  input.host = Bytes(Edit2->text());
  input.portText = Bytes(Edit3->text());
  input.sender = Bytes(Edit4->text());
  input.pageLines = PageLines();
  input.pageFolder = PageFolder;
  input.inlineImages = CheckBox1->isChecked() ? InlineImageMode::Html : InlineImageMode::Classic;
  input.allowImagesOutsideFolder = CheckBox2->isChecked();
  input.mail.attachments = AttachedFiles();
  return input;
}

// The page is shown in the charset it declares when iconv knows it, else in the system's code page:
// for display only, as PageLines gives back the very bytes that were loaded.
void TForm1::ShowPage(const TStringList& lines) {
  const std::string declared = DeclaredCharset(lines);
  pageCharset_ = !declared.empty() && KnownCodePage(declared) ? declared : std::string();
  Memo2->setPlainText(MemoDisplayText(lines, PageCodePage()));
}

std::string TForm1::PageCodePage() const { return pageCharset_.empty() ? SystemCodePage() : pageCharset_; }

TStringList TForm1::PageLines() const { return MemoTextLines(Memo2->document()->toRawText(), PageCodePage()); }

// Characters that the code page they go out in cannot write would arrive as "?", and a page's
// characters written in UTF-8 rather than in its charset garbled: the operator sends anyway or
// cancels.
bool TForm1::ConfirmWritable() {
  QStringList notes;
  for (const QString& note : {UnwritableNote("subject", Edit1->text(), SystemCodePage()),
                              UnwritableNote("from", Edit4->text(), SystemCodePage()),
                              UnwritableNote("page", MemoLineFeedText(Memo2->document()->toRawText()), PageCodePage())})
    if (!note.isEmpty()) notes << note;
  QStringList paragraphs;
  if (!notes.isEmpty())
    paragraphs << "These characters cannot be written in the code page they go out in; recipients would see \"?\":\n\n" +
                      notes.join("\n");
  const QString inUtf8 = Utf8InPageNote(PageLines(), PageCodePage());
  if (!inUtf8.isEmpty())
    paragraphs << "These characters of the page are written in UTF-8, not in its charset; recipients would see "
                  "them garbled (save the page in its charset, or declare UTF-8 in it):\n\n" + inUtf8;
  return paragraphs.isEmpty() || platform_->ConfirmSend(this, paragraphs.join("\n\n"));
}

// A send-anyway box listing `items` under `heading`, or true at once when there are none.
bool TForm1::ConfirmListed(std::string_view heading, const std::vector<std::string>& items, std::string_view remedy) {
  if (items.empty()) return true;
  std::string text(heading);
  for (const std::string& item : items) text += "\n" + item;
  (text += "\n\n") += remedy;
  return platform_->ConfirmSend(this, Text(text));
}

// The local images the classic rules would leave as links: the operator sends anyway or cancels.
bool TForm1::ConfirmMissedImages(const SendRunInput& input) {
  std::vector<std::string> items;
  for (const TMissedImage& image : FindMissedImages(input.pageLines, input.pageFolder, *ImageExtensions))
    items.push_back(DescribeMissedImage(image));
  return ConfirmListed("These images of the page are not attached; recipients will see broken images:\n", items,
                       "\"HTML-aware images\" attaches them.");
}

// The files the classic rules would send from outside the page's folder: the operator sees where
// each one resolves and sends anyway or cancels.
bool TForm1::ConfirmOutsideImages(const SendRunInput& input) {
  std::vector<std::string> items;
  for (const TOutsideImage& image : FindImagesOutsideFolder(input.pageLines, input.pageFolder, *ImageExtensions))
    items.push_back(DescribeOutsideImage(image));
  return ConfirmListed("These images lie outside the page's folder; every mail carries them:\n", items,
                       "\"HTML-aware images\" refuses them.");
}

// The memo is emptied first: a file that cannot be opened or is refused leaves it empty.
void TForm1::LoadMemo(QPlainTextEdit* memo, const QString& fileName, MemoLoader load) {
  memo->clear();
  memo->setPlainText(MemoDisplayText(load(QFile::encodeName(fileName).toStdString()), SystemCodePage()));
}

TStringList TForm1::MemoLines(const QPlainTextEdit* memo) { return MemoTextLines(memo->document()->toRawText()); }

int TForm1::LineCount(const QPlainTextEdit* memo) { return static_cast<int>(MemoLines(memo).Count()); }

// During a run the operator is asked first; a stop ends the run in order (the mail in flight, the
// journal, QUIT) and the window closes when it has ended. Its dialogs close with it: a window left
// open would keep the program running with its main window gone.
void TForm1::closeEvent(QCloseEvent* event) {
  if (Checking()) {  // nothing has gone out: the check is cancelled, and the window closes when it has ended
    event->ignore();
    checkCancelled_ = closeAfterRun_ = true;
    return;
  }
  if (Running()) {
    event->ignore();
    if (closeAfterRun_ || !platform_->ConfirmStopOnClose(this)) return;
    closeAfterRun_ = true;
    StopClick();
    return;
  }
  CloseDialogs();
  SaveSettings();
  FormClose();
  event->accept();
}

// Memo1's exit: the focus went to another control of the window (not to another window or a menu).
bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Memo1 && event->type() == QEvent::FocusOut) {
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
      Guarded([this] { Memo1Exit(); });
  }
  return QWidget::eventFilter(watched, event);
}

void ApplyStartEnvironment(TForm1& form) {
  if (const QString host = qEnvironmentVariable("CORVANE_SMTP_HOST"); !host.isEmpty()) form.Edit2->setText(host);
  if (const QString port = qEnvironmentVariable("CORVANE_SMTP_PORT"); !port.isEmpty()) form.Edit3->setText(port);
}

int RunWindow(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName("corvane");
  QApplication::setOrganizationName("corvane");  // where QSettings keeps what the window remembers
  auto form = std::make_unique<TForm1>();
  Form1 = form.get();
  ApplyStartEnvironment(*Form1);
  Form1->show();
  const int result = QApplication::exec();
  Form1 = nullptr;
  return result;
}
