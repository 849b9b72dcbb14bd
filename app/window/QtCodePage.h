#pragma once
// The window's texts are bytes of the system code page; Qt shows UTF-16. Loaded bytes must reach
// the wire unchanged, so every byte that is not a character of the code page (or would not come
// back as the same bytes, or that a text box would turn into a line break) is shown as the lone
// surrogate U+DC00 + byte (U+DC80-U+DCFF for bytes 0x80-0xFF), which encodes back to that byte.
#include <QString>
#include <string>
#include <string_view>

// With the recorded locale's code page.
QString CodePageToQString(std::string_view bytes);
std::string QStringToCodePage(const QString& text);

// With the named code page (iconv's names). A character the code page has no bytes for becomes "?".
QString CodePageToQString(std::string_view bytes, const std::string& codePage);
std::string QStringToCodePage(const QString& text, const std::string& codePage);

// Whether iconv knows `codePage`.
bool KnownCodePage(const std::string& codePage);

// The characters of `text`, the escaped bytes left out: they are no characters, and go out as the
// bytes they were.
std::u32string TextCharacters(const QString& text);
