#pragma once
// The page as recipients will see it, with its local images from the page's folder, and a test
// mail to one address the operator types.
#include <QDialog>
#include <functional>

class QLineEdit;
class QPushButton;
class QTextBrowser;

class TPreviewDialog : public QDialog {
public:
  // `sendTest` sends the page to the address typed.
  TPreviewDialog(std::function<void(const QString& address)> sendTest, QWidget* parent);

  // Shows `html`, its relative image paths resolved against `pageFolder`.
  void Show(const QString& html, const QString& pageFolder);
  // Off during a run: the preview is then to look at only.
  void AllowTest(bool allowed);

  QTextBrowser* Page;
  QLineEdit* TestAddress;
  QPushButton* SendTest;

private:
  void EnableSendTest();

  std::function<void(const QString&)> sendTest_;
  bool testAllowed_ = true;
};
