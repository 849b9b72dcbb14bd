/*
 * Pins down which texts StrToInt takes as a 32-bit integer and which it refuses with
 * EConvertError, through one table of accepted forms and one of refused ones.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/Exception.h"
#include "platform/IntConversion.h"

// A sign comes before the hexadecimal prefix, so "-$19" is -25. Leading zeros are no overflow: the
// 21 digits ending in 25 still give 25.
TEST(StrToInt, AcceptsDecimalAndHexadecimalForms) {
  const struct {
    std::string text;
    std::int32_t value;
  } cases[] = {
      {"25", 25},           {" 25", 25},          {"   +25", 25},      {"-5", -5},
      {"007", 7},           {"$19", 25},          {"0x19", 25},       {"x19", 25},
      {"0X1f", 31},         {"$fF", 255},         {"-$19", -25},      {"0", 0},
      {"2147483647", 2147483647},                 {"-2147483648", INT32_MIN},
      {"$7FFFFFFF", 2147483647},                  {"000000000000000000025", 25},
  };
  for (const auto& c : cases) EXPECT_EQ(StrToInt(c.text), c.value) << "'" << c.text << "'";
}

// Leading spaces pass but a tab or a trailing space does not. "$80000000" would fit 32 bits, yet
// it is refused rather than wrapped to a negative value.
TEST(StrToInt, RefusesEverythingElseWithThePlatformMessage) {
  const std::string refused[] = {
      "25 ",  "",   " ",  "abc", "\t25", "- 5",  "-",          "+",           "$",
      "0x",   "x",  "1e3", "25a", "$1G", "--5", "2147483648", "-2147483649", "$80000000",
      "99999999999999999999",  std::string("2\0", 2),
  };
  for (const auto& text : refused) {
    try {
      StrToInt(text);
      ADD_FAILURE() << "accepted '" << text << "'";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), "'" + text + "' is not a valid integer value");
    }
  }
}
