// Opens the window as the program does and saves pictures of it:
//   window_screenshot --screenshot FILE.png       the main window
//   window_screenshot --screenshot-all FOLDER     the main window, its dialogs and boxes, and its
//                                                 runs, as PNGs in FOLDER (see WindowShots.h)
#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

#include "Grabbing.h"
#include "ScreenshotPlatform.h"
#include "WindowShots.h"
#include "app/window/corvane_u.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName("corvane");
  const QStringList args = QApplication::arguments();
  if (args.size() != 3 || (args[1] != "--screenshot" && args[1] != "--screenshot-all")) {
    std::fprintf(stderr, "usage: window_screenshot --screenshot FILE.png | --screenshot-all FOLDER\n");
    return 2;
  }
  // The pictures show the window as on a first start, whatever this user's window remembers.
  const QTemporaryDir settingsFolder;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsFolder.path());
  QCoreApplication::setOrganizationName("corvane-screenshot");

  const QDir folder(args[1] == "--screenshot-all" ? args[2] : QString());
  auto platform = std::make_unique<TScreenshotPlatform>(folder);
  TScreenshotPlatform& boxes = *platform;
  TForm1 form(std::move(platform));
  form.show();
  if (args[1] == "--screenshot") return Save(form, args[2]) ? 0 : 1;
  const bool taken = TWindowShots(form, boxes, folder).TakeAll();
  return taken && boxes.AllSaved() ? 0 : 1;
}
