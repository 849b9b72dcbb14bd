/*
 * Runs the Qt event loop by hand until a condition holds or a time is up, then grabs widgets into
 * pixmaps and writes them as PNG. Both savers settle first, so pending layout and painting are
 * done before the grab. Failures go to stderr and come back as false.
 */
#include "Grabbing.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QPixmap>
#include <QRect>
#include <QWidget>
#include <QWindow>
#include <cstdio>

namespace {

bool Written(const QPixmap& picture, const QString& path) {
  if (!picture.isNull() && picture.save(path, "PNG")) return true;
  std::fprintf(stderr, "window_screenshot: cannot write %s\n", qPrintable(path));
  return false;
}

}  // namespace

bool WaitFor(const std::function<bool()>& done, int limitMs) {
  QElapsedTimer waited;
  waited.start();
  while (!done()) {
    // The condition is tested before the limit, so one met during the last round of events still
    // counts.
    if (waited.elapsed() > limitMs) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

void Settle(int ms) {
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool Save(QWidget& widget, const QString& path) {
  // windowHandle() is null until the native window exists, so it is tested first.
  const bool shown = WaitFor([&] { return widget.windowHandle() && widget.windowHandle()->isExposed(); });
  Settle(200);  // the layout and the first paint
  if (!shown) std::fprintf(stderr, "window_screenshot: %s was never shown\n", qPrintable(path));
  return shown && Written(widget.grab(), path);
}

bool SaveTogether(const std::vector<QWidget*>& windows, const QString& path) {
  Settle(200);
  QRect area;
  for (const QWidget* window : windows) area = area.united(window->geometry());
  QPixmap picture(area.size());
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  // Positions are taken relative to the joint area: with windows at (100,50) and (140,120), the
  // second lands at (40,70). Later windows cover earlier ones.
  for (QWidget* window : windows) painter.drawPixmap(window->geometry().topLeft() - area.topLeft(), window->grab());
  painter.end();
  return Written(picture, path);
}
