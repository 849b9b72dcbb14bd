/*
 * Prepares a memo's text for the run: separators become line feeds first, because the code page
 * conversion and the split into lines come after.
 */
#include "app/window/MemoTextLines.h"

#include "app/input/MemoText.h"
#include "app/window/QtCodePage.h"

QString MemoLineFeedText(QString rawText) {
  return rawText.replace(QChar::ParagraphSeparator, u'\n').replace(QChar::LineSeparator, u'\n');
}

TStringList MemoTextLines(QString rawText) { return MemoLines(QStringToCodePage(MemoLineFeedText(std::move(rawText)))); }

TStringList MemoTextLines(QString rawText, const std::string& codePage) {
  return MemoLines(QStringToCodePage(MemoLineFeedText(std::move(rawText)), codePage));
}
