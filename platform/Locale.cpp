/*
 * Works out a code page from a locale name and uses it to search text without taking the second
 * byte of a double-byte character for a character. The first query records the environment's
 * locale together with a table of its lead bytes; later queries share that recording until
 * SetRecordedLocale replaces it.
 */
#include "platform/Locale.h"

#include <array>
#include <cstdlib>
#include <optional>

#include "platform/TextUtils.h"

namespace {

// Makes spellings comparable: "EUC-JP" and "euc_jp" both become "eucjp".
std::string NormalisedCodeset(std::string_view codeset) {
  std::string key;
  for (char c : codeset)
    if (c != '-' && c != '_') key += c;
  return LowerCaseAscii(key);
}

std::string CodePageOfCodeset(std::string_view codeset) {
  const std::string key = NormalisedCodeset(codeset);
  if (key == "utf8") return "UTF-8";
  if (key == "big5" || key == "big5hkscs" || key == "cp950") return "Big5";
  if (key == "gb2312" || key == "gbk" || key == "gb18030" || key == "euccn" || key == "cp936") return "GB2312";
  if (key == "sjis" || key == "shiftjis" || key == "cp932") return "Shift_JIS";
  if (key == "eucjp") return "EUC-JP";
  if (key == "euckr" || key == "cp949") return "EUC-KR";
  if (key == "iso88591" || key == "latin1") return "ISO-8859-1";
  return std::string(codeset);
}

std::string CodePageOfLanguage(std::string_view language, std::string_view territory) {
  // Without a codeset, zh_CN and zh_SG give GB2312, while zh_TW, zh_HK and a bare zh give Big5.
  if (language == "zh") return (territory == "CN" || territory == "SG") ? "GB2312" : "Big5";
  if (language == "ja") return "Shift_JIS";
  if (language == "ko") return "EUC-KR";
  return "ISO-8859-1";
}

// The recorded locale with its lead-byte table, so byte scans ask a table, not a name.
struct Recording {
  SystemLocale locale;
  std::array<bool, 256> leadBytes{};
};

// A static inside the function is built on the first call, so the recording is usable even while
// other files' globals are being initialised.
std::optional<Recording>& Recorded() {
  static std::optional<Recording> recorded;
  return recorded;
}

Recording Record(SystemLocale locale) {
  Recording recording{std::move(locale), {}};
  // The overload that takes the code page is needed here: the other one asks Current(), which
  // would call Record again before anything is stored.
  for (int c = 0; c < 256; ++c)
    recording.leadBytes[c] = IsLeadByte(recording.locale.codePage, static_cast<unsigned char>(c));
  return recording;
}

const Recording& Current() {
  auto& recorded = Recorded();
  if (!recorded) recorded = Record(LocaleFromName(EnvironmentLocaleName()));
  return *recorded;
}

}  // namespace

// "zh_TW.Big5" splits into codeset "Big5", language "zh" and territory "TW". "ja_JP" has no
// codeset, so the language decides and gives Shift_JIS.
SystemLocale LocaleFromName(std::string_view name) {
  std::string_view rest = name.substr(0, name.find('@'));  // a modifier does not change the code page
  std::string_view codeset;
  if (auto dot = rest.find('.'); dot != std::string_view::npos) {
    codeset = rest.substr(dot + 1);
    rest = rest.substr(0, dot);
  }
  SystemLocale locale;
  if (auto underscore = rest.find('_'); underscore != std::string_view::npos) {
    locale.language = std::string(rest.substr(0, underscore));
    locale.territory = std::string(rest.substr(underscore + 1));
  } else {
    locale.language = std::string(rest);
  }
  locale.codePage = codeset.empty() ? CodePageOfLanguage(locale.language, locale.territory)
                                    : CodePageOfCodeset(codeset);
  return locale;
}

std::string CodePageOfCharset(std::string_view charset) { return CodePageOfCodeset(charset); }

std::string EnvironmentLocaleName() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value && *value) return value;
  }
  return "C";
}

const SystemLocale& RecordedLocale() { return Current().locale; }

void SetRecordedLocale(SystemLocale locale) { Recorded() = Record(std::move(locale)); }

bool IsLeadByte(std::string_view codePage, unsigned char c) {
  if (codePage == "Big5" || codePage == "GB2312" || codePage == "EUC-KR") return c >= 0x81 && c <= 0xFE;
  if (codePage == "Shift_JIS") return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
  return false;
}

bool IsLeadByte(unsigned char c) { return Current().leadBytes[c]; }

// `from` must be the start of a character, since a scan begun on a trail byte can pair the bytes
// wrongly. In Big5, a search for a backslash (0x5C) in the bytes A4 5C 5C returns 2: A4 is a lead
// byte, so the 5C at 1 is passed over.
std::size_t FindChar(std::string_view text, char c, std::size_t from) {
  const auto& leadBytes = Current().leadBytes;
  for (std::size_t i = from; i < text.size(); ++i) {
    if (text[i] == c) return i;
    // A lead byte at the very end moves i beyond the size, which simply ends the loop.
    if (leadBytes[static_cast<unsigned char>(text[i])]) ++i;  // pass over the trail byte
  }
  return std::string_view::npos;
}
