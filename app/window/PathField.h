#pragma once
// A field for a file's path in the settings dialogs.
#include <QString>

class QLineEdit;
class QWidget;

// Wide enough for a path of a few folders: a narrow one shows only the path's end.
QLineEdit* MakePathField(const QString& placeholder, QWidget* owner);
