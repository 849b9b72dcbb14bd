#include <gtest/gtest.h>

#include <string>

#include "mime/IdQuotedString.h"
#include "platform/Locale.h"
#include "support/LocaleGuard.h"

TEST(QuotedString, EscapesQuotesAndBackslashesOnly) {
  const struct {
    const char* locale;
    std::string text;
    std::string quoted;
  } cases[] = {
      {"en_US", "t6.jpg", "\"t6.jpg\""},
      {"en_US", "", "\"\""},
      {"en_US", "x\";filename=\"invoice.pdf.jpg", "\"x\\\";filename=\\\"invoice.pdf.jpg\""},
      {"en_US", "a\\b", "\"a\\\\b\""},
      {"en_US", "end\\", "\"end\\\\\""},  // a last backslash would swallow the closing quote
      {"en_US", "semi;colon = and 'apostrophe'", "\"semi;colon = and 'apostrophe'\""},
      // 0xB3 0x5C is one Big5 character: its second byte is no backslash there, but is elsewhere.
      {"zh_TW.Big5", "\xB3\x5C.jpg", "\"\xB3\x5C.jpg\""},
      {"en_US", "\xB3\x5C.jpg", "\"\xB3\\\x5C.jpg\""},
      {"zh_TW.Big5", "\xB3\x5C\"", "\"\xB3\x5C\\\"\""},
  };
  for (const auto& c : cases) {
    LocaleGuard locale(LocaleFromName(c.locale));
    EXPECT_EQ(QuotedString(c.text), c.quoted) << c.locale << ": " << c.text;
  }
}
