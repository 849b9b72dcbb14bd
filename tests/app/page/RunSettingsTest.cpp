/*
 * Checks how text becomes run settings and a page charset: port numbers, one-line values, and the
 * charset a page declares or takes from the locale. The port and charset tests walk tables of
 * inputs and expected results. Refusals are compared by their exact message, which a helper turns
 * from a thrown Exception into a plain string. The fallback test sets locales through guards, so
 * each expectation holds only while its guard lives.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/page/PageCharset.h"
#include "app/input/RunSettings.h"
#include "platform/Exception.h"
#include "support/LocaleGuard.h"

namespace {

// An empty result means the action returned normally, so the tests below use "" for accepted
// input. Something thrown that is not an Exception passes through and fails the test.
std::string FailureOf(auto action) {
  try {
    action();
  } catch (const Exception& failure) {
    return failure.Message();
  }
  return "";
}

}  // namespace

// Both "$" and "0x" introduce hexadecimal: "$19" is 16 + 9 = 25 and "0x1F90" is 8080. Text that is
// no integer and an integer out of range get different messages.
TEST(PortNumber, TakesAnIntegerInOneTo65535) {
  const struct {
    std::string text;
    std::optional<int> port;  // none: refused with `message`
    std::string message;
  } cases[] = {
      {"25", 25, ""},
      {" 25", 25, ""},  // leading blanks are skipped
      {"$19", 25, ""},
      {"0x1F90", 8080, ""},
      {"1", 1, ""},
      {"65535", 65535, ""},
      {"25 ", std::nullopt, "'25 ' is not a valid integer value"},
      {"", std::nullopt, "'' is not a valid integer value"},
      {"abc", std::nullopt, "'abc' is not a valid integer value"},
      {"70000", std::nullopt, "'70000' is not a valid port number"},  // not cut to 16 bits (4464)
      {"65536", std::nullopt, "'65536' is not a valid port number"},
      {"0", std::nullopt, "'0' is not a valid port number"},
      {"-25", std::nullopt, "'-25' is not a valid port number"},
  };
  for (const auto& c : cases) {
    if (c.port) {
      EXPECT_EQ(PortNumber(c.text), *c.port) << c.text;
    } else {
      // The call is made twice: this one checks the exact type, which FailureOf cannot, as it
      // catches the base class.
      EXPECT_THROW(PortNumber(c.text), EConvertError) << c.text;
      EXPECT_EQ(FailureOf([&] { PortNumber(c.text); }), c.message);
    }
  }
}

TEST(CheckSingleLine, RefusesCrLfOrNulNamingTheSetting) {
  EXPECT_EQ(FailureOf([] { CheckSingleLine("subject", "hello\r\nBcc: x@y"); }),
            "The subject must not contain CR, LF or NUL characters");
  EXPECT_EQ(FailureOf([] { CheckSingleLine("sender (from)", "a@b>\nRCPT to:<x"); }),
            "The sender (from) must not contain CR, LF or NUL characters");
  EXPECT_NE(FailureOf([] { CheckSingleLine("smtp host", "a\rb"); }), "");
  // The length 3 is given because a string built from the literal alone would end at the NUL and
  // hold just "a".
  EXPECT_NE(FailureOf([] { CheckSingleLine("smtp host", std::string("a\0b", 3)); }), "");
  EXPECT_EQ(FailureOf([] { CheckSingleLine("subject", "\xa5\x40 tab\there "); }), "");  // Big5 and tabs are fine
}

// The value may stand in either kind of quotes or none, and it ends at the first character that
// cannot be part of a name, here the ";" before the last x.
TEST(PageCharset, TakesTheFirstMetaCharsetDeclaration) {
  const struct {
    TStringList page;
    std::string charset;
  } cases[] = {
      {{"<html>", R"(<meta http-equiv="Content-Type" content="text/html; charset=big5">)"}, "big5"},
      {{R"(<META HTTP-EQUIV="Content-Type" CONTENT="text/html; CHARSET=Big5">)"}, "Big5"},  // case kept
      {{R"(<meta charset="utf-8">)"}, "utf-8"},
      {{"<meta charset='iso-8859-1'/>"}, "iso-8859-1"},
      {{R"(<meta charset="x-user:defined_1.0;x">)"}, "x-user:defined_1.0"},
      {{R"(<meta name="author">)", R"(<meta charset="gb2312">)", R"(<meta charset="big5">)"}, "gb2312"},
      {{R"(<p>charset=big5</p>)"}, ""},              // no <meta
      {{R"(charset=big5 <meta name="x">)"}, ""},     // charset= before <meta
      {{R"(<meta charset="">)"}, ""},                // empty: no declaration
      {{R"(<meta charset=>)"}, ""},
      {{"<meta charset=" + std::string(40, 'x') + ">"}, std::string(40, 'x')},  // the longest charset name
      {{"<meta charset=" + std::string(41, 'x') + ">"}, ""},  // longer: no charset, nor a line too long
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(DeclaredCharset(c.page), c.charset) << testing::PrintToString(c.page.Lines());
}

TEST(PageCharset, FallsBackToTheSystemCodePage) {
  const TStringList page = {"<html><body>no declaration</body></html>"};
  {
    // The block ends this guard before the next one is set, so the two never overlap.
    LocaleGuard locale(LocaleFromName("zh_TW.Big5"));
    EXPECT_EQ(PageCharset(page), "Big5");
    // A declaration wins over the locale, which still says Big5 here.
    EXPECT_EQ(PageCharset({R"(<meta charset="utf-8">)"}), "utf-8");
  }
  LocaleGuard locale(LocaleFromName("en_US.UTF-8"));
  EXPECT_EQ(PageCharset(page), "UTF-8");
}
