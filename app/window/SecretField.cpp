/*
 * Moves typed text from a line edit into a Secret, then zeroes its own UTF-8 buffer and empties
 * the field.
 */
#include "app/window/SecretField.h"

#include <QByteArray>
#include <QLineEdit>

void ClearSecretField(QLineEdit* field) {
  field->setText(QString(field->text().size(), QChar(u'\0')));
  field->clear();
}

std::optional<Secret> TakeSecret(QLineEdit* field) {
  if (field->text().isEmpty()) return std::nullopt;
  QByteArray bytes = field->text().toUtf8();
  Secret secret;
  secret.Append(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  bytes.fill('\0');
  // A second call without new typing therefore returns nullopt.
  ClearSecretField(field);
  return secret;
}
