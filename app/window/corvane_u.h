#pragma once
// The main window: the address list and its counters on the left; the page, the four settings of
// the run and "send mail" on the right.
#include <QString>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/input/Secret.h"
#include "app/window/BounceCheckSettings.h"
#include "app/window/ConnectionSettings.h"
#include "app/window/ContentCheckWorker.h"
#include "app/window/DeliverySettings.h"
#include "app/window/RunProgress.h"
#include "app/window/RunResults.h"
#include "app/window/SendWorker.h"
#include "platform/StringList.h"

class QAction;
class QCheckBox;
class QEventLoop;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenuBar;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class TBouncesDialog;
class TConnectionSettingsDialog;
class TDeliverySettingsDialog;
class TIdSMTP;
class TPasswordStore;
class TPreviewDialog;
class TResultsDialog;
class TSuppressionsDialog;
struct SendRunInput;

// What the window takes from the desktop: the open-file dialog and the two message boxes. The
// window reaches them only through here, so a test can stand in for the operator.
class TFormPlatform {
public:
  virtual ~TFormPlatform() = default;
  // Qt's open-file dialog, no filter, no initial folder: the chosen path, or nothing on cancel.
  virtual std::optional<QString> ChooseFile(QWidget* owner);
  // Qt's choose-folder dialog: the chosen folder, or nothing on cancel.
  virtual std::optional<QString> ChooseFolder(QWidget* owner);
  // A modal box with the text; returns when the operator has closed it.
  virtual void ShowMessage(QWidget* owner, const QString& text);
  // The default error box for a failure that reached the window.
  virtual void ShowException(QWidget* owner, const QString& message);
  // A modal warning box: a failure of what the window added (a test mail, a campaign, a login).
  virtual void ShowWarning(QWidget* owner, const QString& text);
  // A modal warning box with "Send anyway" and "Cancel": true when the operator chose to send.
  virtual bool ConfirmSend(QWidget* owner, const QString& text);
  // Asked when the window is closed during a run: true to stop after the mail in flight and close,
  // false to keep sending with the window open.
  virtual bool ConfirmStopOnClose(QWidget* owner);
  // Qt's save-file dialog: the chosen path, or nothing on cancel.
  virtual std::optional<QString> ChooseSaveFile(QWidget* owner);
  // The desktop's keyring for remembered passwords.
  virtual std::unique_ptr<TPasswordStore> OpenPasswordStore();
};

// An open-file dialog of the window.
class TOpenDialog {
public:
  explicit TOpenDialog(TFormPlatform& platform) : platform_(platform) {}
  // Shows the dialog; true when the operator chose a file, which FileName then holds.
  bool Execute(QWidget* owner);
  QString FileName;

private:
  TFormPlatform& platform_;
};

class TForm1 : public QWidget, private TRunListener {
  std::unique_ptr<TFormPlatform> platform_;  // first: the dialogs below hold on to it

public:
  explicit TForm1(std::unique_ptr<TFormPlatform> platform = std::make_unique<TFormPlatform>(),
                  QWidget* parent = nullptr);
  ~TForm1() override;

  QPushButton* Button1;
  QPlainTextEdit* Memo1;
  QPushButton* Button2;
  QPlainTextEdit* Memo2;
  QLabel* Label1;
  QLineEdit* Edit1;
  QLabel* Label2;
  QLineEdit* Edit2;
  QLabel* Label3;
  QLineEdit* Edit3;
  QLabel* Label4;
  QLineEdit* Edit4;
  QLabel* Label5;
  QLabel* Label6;
  QLabel* Label7;
  QLabel* Label8;
  QPushButton* Button3;
  // The HTML-aware inline images (unchecked: the classic rules), and with them the permission to
  // send images from outside the page's folder.
  QCheckBox* CheckBox1;
  QCheckBox* CheckBox2;
  // Files every mail carries as attachments, as full paths, with the buttons that add and remove them.
  QLabel* AttachmentsLabel;
  QListWidget* AttachmentList;
  QPushButton* AttachButton;
  QPushButton* DetachButton;
  TOpenDialog OpenDialog1;
  TOpenDialog OpenDialog2;
  std::unique_ptr<TIdSMTP> IdSMTP1;
  // From FormCreate to FormClose.
  std::unique_ptr<TStringList> ImageExtensions;
  // The folder of the page in Memo2 (its relative image paths resolve there); empty: the
  // current directory.
  std::string PageFolder;

  void FormCreate();
  void FormClose();
  void Button1Click();
  void Memo1Exit();
  void Button2Click();
  void Button3Click();
  void AttachClick();
  void DetachClick();
  // Lists `path` (made absolute) as an attachment, unless it is listed already.
  void Attach(const QString& path);
  // The attachment list's files, as bytes of their names, in the list's order.
  std::vector<std::string> AttachedFiles() const;

  // Around the designed controls: a menu with the settings, the preview and the results (the
  // designed tab order stays as it is; the menu is reached with Alt), and the run's progress.
  QMenuBar* MenuBar1;
  QAction* ConnectionAction;
  QAction* DeliveryAction;
  QAction* PreviewAction;
  QAction* ResultsAction;
  QAction* StopAction;
  QAction* CheckAction;  // checked: "send mail" shows what the content check finds before anything goes
  QAction* SuppressionsAction;
  QAction* BouncesAction;  // "Check bounces...": the mailbox read back into the suppression store
  QProgressBar* ProgressBar1;
  QLabel* ConnectionNote;  // the TLS and the login in effect, so that they are seen before a run
  QLabel* ProgressLabel;  // the pace and the time left, a notice of the run, or how it ended
  QPushButton* StopButton;
  TConnectionSettings Connection;
  TDeliverySettings Delivery;
  TBounceCheckSettings Bounces;  // the mailbox "Check bounces" reads, as last given
  TRunResults Results;  // of the last run

  void ConnectionClick();
  void DeliveryClick();
  void PreviewClick();
  void ResultsClick();
  void StopClick();
  void SuppressionsClick();
  void BouncesClick();
  // The page to `address` alone, as a plain run; the counters are left alone.
  void SendTest(const QString& address);
  bool Running() const { return worker_ != nullptr; }
  // The content check before a run is going on ("send mail" waits for it).
  bool Checking() const { return checkLoop_ != nullptr; }
  bool PasswordKept() const { return !password_.Empty(); }
  // Remembers the settings between starts (never the password).
  void SaveSettings() const;
  // The dialogs, made on first use.
  TConnectionSettingsDialog* ConnectionDialog();
  TDeliverySettingsDialog* DeliveryDialog();
  TResultsDialog* ResultsView();
  TPreviewDialog* Preview();
  TSuppressionsDialog* Suppressions();
  TBouncesDialog* BouncesDialog();

  // The page's lines as they were loaded (or typed), in the charset it is shown in; that charset.
  TStringList PageLines() const;
  std::string PageCodePage() const;

  // A memo's lines as bytes of the code page, and its line count.
  static TStringList MemoLines(const QPlainTextEdit* memo);
  static int LineCount(const QPlainTextEdit* memo);

protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void CreateControls();
  void CreateRunControls();
  void LayOutControls();
  void ApplyRemembered();
  void ApplyConnectionDialog();
  void ShowConnectionNote();
  void ApplyDeliveryDialog();
  SendRunInput RunInput() const;
  // Runs `job` on the worker while the window goes on answering; returns when the run has ended:
  // false when the window closed then (the operator closed it during the run), so nothing more opens.
  bool StartRun(TSendJob job, bool test);
  void CloseDialogs();
  void SetRunning(bool running);

  void RunSentCount(const QString& text, std::size_t behind) override;
  void RunProgress(std::size_t done, std::size_t total, std::size_t earlier) override;
  void RunResult(const TResultRow& row) override;
  void RunNotice(const QString& text) override;
  void RunRetryWait(std::size_t lines, std::chrono::steady_clock::duration wait) override;
  void RunFailureBox(const QString& text) override;
  void RunErrorBox(const QString& text) override;
  void RunWarningBox(const QString& text) override;
  void ShowRetryWait();
  void RunFinished(const TRunEnd& end) override;

  void LoadDesignedContents();
  using MemoLoader = TStringList (*)(const std::string& path);  // LoadMemoLines or LoadAddressLines
  void LoadMemo(QPlainTextEdit* memo, const QString& fileName, MemoLoader load);
  void ShowPage(const TStringList& lines);
  bool ConfirmWritable();
  bool ConfirmListed(std::string_view heading, const std::vector<std::string>& items, std::string_view remedy);
  bool ConfirmMissedImages(const SendRunInput& input);
  bool ConfirmOutsideImages(const SendRunInput& input);
  bool ConfirmChecked(const SendRunInput& input, const QString& addressText);
  std::optional<TContentCheckEnd> RunContentCheck(TContentCheckJob job);
  void CreateAttachmentControls();
  void Guarded(const std::function<void()>& handler);

  std::string pageCharset_;  // the charset the loaded page declares, when iconv knows it; else empty
  std::unique_ptr<TPasswordStore> keyring_;
  Secret password_;  // in memory only, unless the keyring keeps it as well
  std::unique_ptr<TSendWorker> worker_;
  QEventLoop* runLoop_ = nullptr;
  QEventLoop* checkLoop_ = nullptr;
  bool checkCancelled_ = false;
  bool testRun_ = false;
  bool closeAfterRun_ = false;
  TRunEnd lastEnd_;
  std::optional<TRunProgress> progress_;
  std::chrono::steady_clock::time_point runStarted_;
  std::chrono::steady_clock::time_point paceShown_;
  std::chrono::steady_clock::time_point barShown_;
  // While the run waits to retry deferred lines: the count shown, ticking down to the next retry.
  QTimer* retryTimer_ = nullptr;
  std::size_t retryLines_ = 0;
  std::chrono::steady_clock::time_point retryDue_;
  TConnectionSettingsDialog* connectionDialog_ = nullptr;
  TDeliverySettingsDialog* deliveryDialog_ = nullptr;
  TResultsDialog* resultsDialog_ = nullptr;
  TPreviewDialog* previewDialog_ = nullptr;
  TSuppressionsDialog* suppressionsDialog_ = nullptr;
  TBouncesDialog* bouncesDialog_ = nullptr;
};

// The window's single instance while RunWindow runs.
extern TForm1* Form1;

// The environment variables CORVANE_SMTP_HOST and CORVANE_SMTP_PORT, when set, replace the host
// and port that the window starts with (scripts/run points the window at its local server so).
void ApplyStartEnvironment(TForm1& form);

// The program with its window: the application object, Form1 (with ApplyStartEnvironment), the
// message loop.
int RunWindow(int argc, char** argv);
