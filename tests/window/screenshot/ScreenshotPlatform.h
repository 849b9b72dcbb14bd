#pragma once
// The window's own desktop boxes, each saved as a picture when it is shown and then closed with its
// escape answer (cancel, keep sending), so that the screenshot program goes on by itself.
#include <QDir>
#include <QString>

#include "app/window/corvane_u.h"

class TScreenshotPlatform : public TFormPlatform {
public:
  explicit TScreenshotPlatform(const QDir& folder) : folder_(folder) {}

  // The next box is saved as `fileName` in the folder.
  void SaveNextBox(const QString& fileName) { nextBox_ = fileName; }
  // Every box was expected and saved.
  bool AllSaved() const { return ok_ && nextBox_.isEmpty(); }

  void ShowMessage(QWidget* owner, const QString& text) override;
  void ShowException(QWidget* owner, const QString& message) override;
  void ShowWarning(QWidget* owner, const QString& text) override;
  bool ConfirmSend(QWidget* owner, const QString& text) override;
  bool ConfirmStopOnClose(QWidget* owner) override;

private:
  // Arms the picture of the box about to open; `text` names a box nobody expected.
  void SaveWhenShown(const QString& text);

  QDir folder_;
  QString nextBox_;
  bool ok_ = true;
};
