// Opens the window as the program does and saves a picture of it:
//   window_screenshot --screenshot FILE.png
#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QWindow>
#include <cstdio>

#include "app/corvane_u.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName("corvane");
  const QStringList args = QApplication::arguments();
  if (args.size() != 3 || args[1] != "--screenshot") {
    std::fprintf(stderr, "usage: window_screenshot --screenshot FILE.png\n");
    return 2;
  }
  TForm1 form;
  form.show();
  QElapsedTimer waited;
  waited.start();
  while (!(form.windowHandle() && form.windowHandle()->isExposed()) && waited.elapsed() < 10000)
    QApplication::processEvents(QEventLoop::AllEvents, 50);
  for (int i = 0; i < 10; ++i) QApplication::processEvents(QEventLoop::AllEvents, 20);  // settle the layout
  if (!form.grab().save(args[2], "PNG")) {
    std::fprintf(stderr, "window_screenshot: cannot write %s\n", qPrintable(args[2]));
    return 1;
  }
  return 0;
}
