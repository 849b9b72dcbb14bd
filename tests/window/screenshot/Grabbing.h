#pragma once
// Waiting for what the window draws and saving it as a PNG, for the screenshot program.
#include <QString>
#include <functional>
#include <vector>

class QWidget;

// Lets the window take its events until `done` holds or `limitMs` has passed; false on the limit.
bool WaitFor(const std::function<bool()>& done, int limitMs = 10000);
// Lets the window take its events for `ms`, e.g. for a status line to catch up.
void Settle(int ms);
// Saves `widget` as drawn, once it is on the screen.
bool Save(QWidget& widget, const QString& path);
// Saves windows as they lie on the screen, in one picture, clear around them: a dialog with its
// tooltip, which is a window of its own.
bool SaveTogether(const std::vector<QWidget*>& windows, const QString& path);
