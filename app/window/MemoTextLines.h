#pragma once
// A memo's text as the run reads it: lines of bytes of the code page.
#include <QString>

#include "platform/StringList.h"

// `rawText` as QTextDocument::toRawText gives it: the text box breaks lines with paragraph
// separators, and Shift+Enter types a line separator. Safe on any thread.
TStringList MemoTextLines(QString rawText);
