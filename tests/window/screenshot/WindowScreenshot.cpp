// Opens the window as the program does and saves pictures of it:
//   window_screenshot --screenshot FILE.png       the main window
//   window_screenshot --screenshot-all FOLDER     main.png, connection.png and results.png there
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QSettings>
#include <QTemporaryDir>
#include <QWindow>
#include <cstdio>

#include "app/window/corvane_u.h"
#include "app/window/ConnectionSettingsDialog.h"
#include "app/window/ResultsDialog.h"

namespace {

void WaitUntilShown(QWidget& widget) {
  QElapsedTimer waited;
  waited.start();
  while (!(widget.windowHandle() && widget.windowHandle()->isExposed()) && waited.elapsed() < 10000)
    QApplication::processEvents(QEventLoop::AllEvents, 50);
  for (int i = 0; i < 10; ++i) QApplication::processEvents(QEventLoop::AllEvents, 20);  // settle the layout
}

bool Save(QWidget& widget, const QString& path) {
  WaitUntilShown(widget);
  if (widget.grab().save(path, "PNG")) return true;
  std::fprintf(stderr, "window_screenshot: cannot write %s\n", qPrintable(path));
  return false;
}

// A run's worth of outcomes, so that the table shows each kind.
void FillSampleResults(TForm1& form) {
  form.Results.Add({1, "amy@example.com", "delivered", "250 2.0.0 Ok: queued as 4Xk2"});
  form.Results.Add({2, "bob@example.org", "refused", "550 5.1.1 <bob@example.org>: Recipient address rejected"});
  form.Results.Add({3, "chen@example.com.tw", "delivered", "250 2.0.0 Ok: queued as 4Xk3"});
  form.Results.Add({4, "dora@example.net", "deferred", "451 4.7.1 Greylisted, try again later"});
  form.Results.Add({5, "eve@example.com lin@example.com", "delivered", "250 2.0.0 Ok: queued as 4Xk5"});
}

}  // namespace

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

  TForm1 form;
  form.show();
  if (args[1] == "--screenshot") return Save(form, args[2]) ? 0 : 1;

  const QDir folder(args[2]);
  if (!Save(form, folder.filePath("main.png"))) return 1;
  form.ConnectionClick();
  const bool connection = Save(*form.ConnectionDialog(), folder.filePath("connection.png"));
  form.ConnectionDialog()->reject();
  FillSampleResults(form);
  form.ResultsClick();
  const bool results = Save(*form.ResultsView(), folder.filePath("results.png"));
  return connection && results ? 0 : 1;
}
