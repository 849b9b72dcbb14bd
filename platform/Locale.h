#pragma once
// The system code page and the locale recorded at start-up. Both come from the locale name (the
// first non-empty of LC_ALL, LC_CTYPE, LANG), read as language_territory.codeset, so they hold
// whether or not that locale is installed. Tests replace the recorded locale with SetRecordedLocale.
#include <string>
#include <string_view>

struct SystemLocale {
  std::string language;   // "zh", "ja", "en", "C", ...
  std::string territory;  // "TW", "CN", ... or empty
  std::string codePage;   // "UTF-8", "Big5", "GB2312", "Shift_JIS", "EUC-JP", "EUC-KR", "ISO-8859-1", ...
};

// The locale a name such as "zh_TW.Big5", "C.UTF-8" or "ja_JP" stands for.
SystemLocale LocaleFromName(std::string_view name);

// The code page a charset name stands for, as in a locale name: "big5", "BIG5-HKSCS" and "cp950" are
// "Big5", "utf8" is "UTF-8", and so on; a name it does not know comes back as it is.
std::string CodePageOfCharset(std::string_view charset);

// The locale name of the environment: the first non-empty of LC_ALL, LC_CTYPE, LANG, else "C".
std::string EnvironmentLocaleName();

// The recorded locale: read from the environment on first use, unless a test set another.
const SystemLocale& RecordedLocale();
void SetRecordedLocale(SystemLocale locale);

// Whether `c` begins a double-byte character in the recorded code page (Big5, GB2312, EUC-KR:
// 0x81-0xFE; Shift_JIS: 0x81-0x9F and 0xE0-0xFC; no other code page has lead bytes).
bool IsLeadByte(unsigned char c);
bool IsLeadByte(std::string_view codePage, unsigned char c);

// The 0-based position of the first `c` in `text` from `from` on that is a character of its own,
// never the second byte of a double-byte character; npos if there is none.
std::size_t FindChar(std::string_view text, char c, std::size_t from = 0);
