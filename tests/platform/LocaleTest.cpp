/*
 * Checks how a locale name becomes a language, territory and code page, and how the code page
 * decides which bytes start a two-byte character. FindChar takes no code page argument: it follows
 * the locale in force, which the tests set through LocaleGuard.
 */
#include <gtest/gtest.h>

#include "platform/Locale.h"
#include "support/LocaleGuard.h"

// A codeset in the name wins over the language, so zh_TW.UTF-8 gives UTF-8. Without one, language
// and territory decide: zh_TW gives Big5, but zh_CN and zh_SG give GB2312.
TEST(LocaleFromName, CodePageFromCodesetOrLanguage) {
  struct Case {
    const char* name;
    const char* language;
    const char* territory;
    const char* codePage;
  } cases[] = {
      {"C.UTF-8", "C", "", "UTF-8"},
      {"zh_TW.Big5", "zh", "TW", "Big5"},
      {"zh_TW.UTF-8", "zh", "TW", "UTF-8"},
      {"zh_HK.big5-hkscs", "zh", "HK", "Big5"},
      {"zh_CN.GBK", "zh", "CN", "GB2312"},
      {"ja_JP.SJIS", "ja", "JP", "Shift_JIS"},
      {"ja_JP.eucJP", "ja", "JP", "EUC-JP"},
      {"ko_KR.euc_kr", "ko", "KR", "EUC-KR"},
      {"en_US.ISO-8859-1", "en", "US", "ISO-8859-1"},
      {"de_DE.ISO-8859-15", "de", "DE", "ISO-8859-15"},
      {"de_DE.utf8@euro", "de", "DE", "UTF-8"},
      {"C", "C", "", "ISO-8859-1"},
      {"POSIX", "POSIX", "", "ISO-8859-1"},
      {"zh_CN", "zh", "CN", "GB2312"},
      {"zh_SG", "zh", "SG", "GB2312"},
      {"zh_TW", "zh", "TW", "Big5"},
      {"ja_JP", "ja", "JP", "Shift_JIS"},
      {"ko_KR", "ko", "KR", "EUC-KR"},
      {"en_US", "en", "US", "ISO-8859-1"},
  };
  for (const auto& c : cases) {
    const SystemLocale locale = LocaleFromName(c.name);
    EXPECT_EQ(locale.language, c.language) << c.name;
    EXPECT_EQ(locale.territory, c.territory) << c.name;
    EXPECT_EQ(locale.codePage, c.codePage) << c.name;
  }
}

// Shift_JIS has two lead ranges with a gap that starts at 0xA0. UTF-8 has no lead bytes in this
// sense, although 0xE4 starts a sequence there.
TEST(LeadBytes, RangesOfTheDoubleByteCodePages) {
  EXPECT_TRUE(IsLeadByte("Big5", 0x81));
  EXPECT_TRUE(IsLeadByte("Big5", 0xFE));
  EXPECT_FALSE(IsLeadByte("Big5", 0x80));
  EXPECT_TRUE(IsLeadByte("Shift_JIS", 0x9F));
  EXPECT_FALSE(IsLeadByte("Shift_JIS", 0xA0));
  EXPECT_TRUE(IsLeadByte("Shift_JIS", 0xE0));
  EXPECT_FALSE(IsLeadByte("Shift_JIS", 0xFD));
  EXPECT_FALSE(IsLeadByte("UTF-8", 0xE4));
  EXPECT_FALSE(IsLeadByte("ISO-8859-1", 0xA4));
}

TEST(FindChar, NeverTakesATrailByteForTheCharacterSought) {
  LocaleGuard big5(LocaleFromName("zh_TW.Big5"));
  // 0xA4 0x3C is one Big5 character whose second byte is "<".
  const std::string text = "\xA4<x<y";
  // Bytes 0 and 1 form one character and 'x' is at 2, so the first real '<' is at 3.
  EXPECT_EQ(FindChar(text, '<'), 3u);
  EXPECT_EQ(FindChar("\xA4<", '<'), std::string::npos);

  // The same bytes under UTF-8 are searched one by one, which finds the '<' at index 1.
  LocaleGuard utf8(LocaleFromName("C.UTF-8"));
  EXPECT_EQ(FindChar(text, '<'), 1u);
}
