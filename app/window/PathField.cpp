/*
 * Builds a path entry field whose minimum width follows its font, so it still fits about 40
 * average characters when the font grows.
 */
#include "app/window/PathField.h"

#include <QLineEdit>

namespace {

constexpr int kPathCharacters = 40;

}  // namespace

QLineEdit* MakePathField(const QString& placeholder, QWidget* owner) {
  auto* field = new QLineEdit(owner);
  field->setPlaceholderText(placeholder);
  field->setMinimumWidth(field->fontMetrics().averageCharWidth() * kPathCharacters);
  return field;
}
