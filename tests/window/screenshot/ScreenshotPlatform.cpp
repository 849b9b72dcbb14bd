/*
 * Each override arms a timer and then calls the base class, which blocks in the box's own event
 * loop. The timer fires inside that loop, saves the box and rejects it, and only then does the
 * base call return. Arming must therefore come first.
 */
#include "ScreenshotPlatform.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <cstdio>
#include <utility>

#include "Grabbing.h"

// The box runs a loop of its own: the picture is taken from inside it, once it is the modal window.
void TScreenshotPlatform::SaveWhenShown(const QString& text) {
  // Taking the name empties it, so one name serves one box, and a name left over makes AllSaved()
  // false.
  const QString fileName = std::exchange(nextBox_, QString());
  if (fileName.isEmpty()) {
    std::fprintf(stderr, "window_screenshot: an unexpected box: %s\n", qPrintable(text));
    ok_ = false;
  }
  // The name is captured by copy because this function has returned by the time the timer fires.
  QTimer::singleShot(0, [this, fileName] {
    QWidget* box = nullptr;
    WaitFor([&] { return (box = QApplication::activeModalWidget()) != nullptr; });
    if (box == nullptr) {
      ok_ = false;
      return;
    }
    // Save comes before ok_ so that an earlier failure does not skip this picture.
    if (!fileName.isEmpty()) ok_ = Save(*box, folder_.filePath(fileName)) && ok_;
    static_cast<QDialog*>(box)->reject();
  });
}

void TScreenshotPlatform::ShowMessage(QWidget* owner, const QString& text) {
  SaveWhenShown(text);
  TFormPlatform::ShowMessage(owner, text);
}

void TScreenshotPlatform::ShowException(QWidget* owner, const QString& message) {
  SaveWhenShown(message);
  TFormPlatform::ShowException(owner, message);
}

void TScreenshotPlatform::ShowWarning(QWidget* owner, const QString& text) {
  SaveWhenShown(text);
  TFormPlatform::ShowWarning(owner, text);
}

bool TScreenshotPlatform::ConfirmSend(QWidget* owner, const QString& text) {
  SaveWhenShown(text);
  return TFormPlatform::ConfirmSend(owner, text);
}

bool TScreenshotPlatform::ConfirmStopOnClose(QWidget* owner) {
  SaveWhenShown("closing during a run");
  return TFormPlatform::ConfirmStopOnClose(owner);
}
