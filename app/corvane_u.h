#pragma once
// The main window: the address list and its counters on the left; the page, the four settings of
// the run and "send mail" on the right.
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "platform/StringList.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TIdSMTP;
struct SendRunInput;

// What the window takes from the desktop: the open-file dialog and the two message boxes. The
// window reaches them only through here, so a test can stand in for the operator.
class TFormPlatform {
public:
  virtual ~TFormPlatform() = default;
  // Qt's open-file dialog, no filter, no initial folder: the chosen path, or nothing on cancel.
  virtual std::optional<QString> ChooseFile(QWidget* owner);
  // A modal box with the text; returns when the operator has closed it.
  virtual void ShowMessage(QWidget* owner, const QString& text);
  // The default error box for a failure that reached the window.
  virtual void ShowException(QWidget* owner, const QString& message);
  // A modal warning box with "Send anyway" and "Cancel": true when the operator chose to send.
  virtual bool ConfirmSend(QWidget* owner, const QString& text);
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

class TForm1 : public QWidget {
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

  // A memo's lines as bytes of the code page, and its line count.
  static TStringList MemoLines(const QPlainTextEdit* memo);
  static int LineCount(const QPlainTextEdit* memo);

protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void CreateControls();
  void LayOutControls();
  void LoadDesignedContents();
  using MemoLoader = TStringList (*)(const std::string& path);  // LoadMemoLines or LoadAddressLines
  void LoadMemo(QPlainTextEdit* memo, const QString& fileName, MemoLoader load);
  bool ConfirmMissedImages(const SendRunInput& input);
  template <typename Handler>
  void Guarded(Handler handler);
};

// The window's single instance while RunWindow runs.
extern TForm1* Form1;

// The environment variables CORVANE_SMTP_HOST and CORVANE_SMTP_PORT, when set, replace the host
// and port that the window starts with (scripts/run points the window at its local server so).
void ApplyStartEnvironment(TForm1& form);

// The program with its window: the application object, Form1 (with ApplyStartEnvironment), the
// message loop.
int RunWindow(int argc, char** argv);
