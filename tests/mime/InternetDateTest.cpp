/*
 * Checks the date text used in mail headers: the zone offset, the full date with its offset, and
 * the current local time. Offsets and dates are counted in days, so eight hours goes in as 8/24.
 * Tests that depend on the zone set TZ through a guard, and the table-driven ones do so inside the
 * loop, so each case reads its own zone.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "mime/IdGlobal.h"
#include "support/EnvironmentGuard.h"

TEST(UtcOffsetText, SignHoursAndMinutes) {
  struct Case {
    // allowGmt matters at zero alone: 0 gives "GMT" with it and "+0000" without, while -4 hours
    // still gives "-0400".
    double hours;
    bool allowGmt;
    const char* text;
  } cases[] = {
      {0, false, "+0000"}, {0, true, "GMT"},         {8, false, "+0800"},       {-5, false, "-0500"},
      {-4, true, "-0400"}, {5.75, false, "+0545"},  {-3.5, false, "-0330"},    {14, false, "+1400"},
  };
  for (const auto& c : cases) EXPECT_EQ(UtcOffsetText(c.hours / 24, c.allowGmt), c.text) << c.hours;
}

// POSIX TZ offsets count westward, so the sign turns round: "NPT-5:45" reads as +0545 and
// "NST3:30" as -0330.
TEST(LocalUtcOffset, FollowsTheZoneInForceNow) {
  struct Case {
    const char* zone;
    const char* text;
  } cases[] = {
      {"UTC0", "+0000"},
      {"EST5", "-0500"},                  // UTC-5, no daylight-saving rule
      {"EST5EDT4,0/0,J365/25", "-0400"},  // the same zone with daylight time in force all year
      {"NPT-5:45", "+0545"},
      {"NST3:30", "-0330"},
  };
  for (const auto& c : cases) {
    EnvironmentGuard zone("TZ", c.zone);
    EXPECT_EQ(UtcOffsetText(LocalUtcOffset(), false), c.text) << c.zone;
  }
}

// 1e-10 of a day is about 9 microseconds; cutting off the fraction would print 14:03:06, so the
// time has to be rounded.
TEST(InternetDateText, DayMonthYearTimeAndOffset) {
  struct Case {
    const char* zone;
    TDateTime t;
    const char* text;
  } cases[] = {
      {"UTC0", EncodeDateTime(2000, 1, 1, 0, 0, 0), "Sat, 1 Jan 2000 00:00:00 +0000"},
      {"CST-8", EncodeDateTime(2002, 6, 5, 14, 3, 7), "Wed, 5 Jun 2002 14:03:07 +0800"},
      {"EST5", EncodeDateTime(2021, 12, 31, 9, 5, 0), "Fri, 31 Dec 2021 09:05:00 -0500"},
      // The offset in force now, although 9 September lies in another season.
      {"EST5EDT4,0/0,J365/25", EncodeDateTime(1999, 9, 9, 23, 59, 59), "Thu, 9 Sep 1999 23:59:59 -0400"},
      {"NPT-5:45", EncodeDateTime(2024, 2, 29, 12, 0, 0), "Thu, 29 Feb 2024 12:00:00 +0545"},
      // The epoch itself and a value just short of a whole second.
      {"UTC0", 0.0, "Sat, 30 Dec 1899 00:00:00 +0000"},
      {"UTC0", EncodeDateTime(2002, 6, 5, 14, 3, 7) - 1e-10, "Wed, 5 Jun 2002 14:03:07 +0000"},
  };
  for (const auto& c : cases) {
    EnvironmentGuard zone("TZ", c.zone);
    EXPECT_EQ(InternetDateText(c.t), c.text) << c.zone;
  }
}

TEST(Now, IsTodayInTheLocalZone) {
  EnvironmentGuard zone("TZ", "NPT-5:45");
  // Read before Now(), so the result cannot be earlier than this second. A UTC result would miss
  // by 5 hours 45 minutes, far outside the five seconds allowed.
  const std::time_t before = std::time(nullptr);
  const TDateTime now = Now();
  std::tm local{};
  ::localtime_r(&before, &local);
  const TDateTime expected = EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                            local.tm_min, local.tm_sec);
  EXPECT_GE(now, expected);
  EXPECT_LT(now, expected + 5.0 / 86400);
}
