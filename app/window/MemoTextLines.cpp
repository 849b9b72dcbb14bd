#include "app/window/MemoTextLines.h"

#include "app/input/MemoText.h"
#include "app/window/QtCodePage.h"

TStringList MemoTextLines(QString rawText) {
  rawText.replace(QChar::ParagraphSeparator, u'\n').replace(QChar::LineSeparator, u'\n');
  return MemoLines(QStringToCodePage(rawText));
}
