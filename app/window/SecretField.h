#pragma once
// A password box of the settings dialogs: what was typed is taken out as a Secret and the box
// overwritten, so that the text lives in the widget no longer than it must.
#include <optional>

#include "app/input/Secret.h"

class QLineEdit;

// Overwrites the field's text before it is dropped, as far as the widget lets us reach it.
void ClearSecretField(QLineEdit* field);

// What was typed into `field` (UTF-8), the field then cleared; nothing when it is empty.
std::optional<Secret> TakeSecret(QLineEdit* field);
