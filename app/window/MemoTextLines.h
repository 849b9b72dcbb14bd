#pragma once
// A memo's text as the run reads it: lines of bytes of the code page.
#include <QString>
#include <string>

#include "platform/StringList.h"

// `rawText` as QTextDocument::toRawText gives it: the text box breaks lines with paragraph
// separators, and Shift+Enter types a line separator; both become line feeds.
QString MemoLineFeedText(QString rawText);

// Its lines in the system's code page, or in `codePage` (iconv's name). Safe on any thread.
TStringList MemoTextLines(QString rawText);
TStringList MemoTextLines(QString rawText, const std::string& codePage);
