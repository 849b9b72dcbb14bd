/*
 * Turns calendar fields into a day count held in a double, and such a count into the text of a
 * mail date. EncodeDateTime builds the value, and Decode splits it again for the text functions.
 * InternetDateText joins the decoded fields with the offset that LocalUtcOffset reads from the
 * system and UtcOffsetText spells out.
 */
#include "mime/IdGlobal.h"

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

using namespace std::chrono;

// Fixed English names, so the locale has no influence; they start at Sunday because
// weekday::c_encoding counts Sunday as 0.
constexpr std::array<const char*, 7> DayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> MonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr long long MSecsPerDay = 24LL * 60 * 60 * 1000;
constexpr sys_days Epoch = sys_days{year{1899} / December / 30};

// A date-time split into its day and its time of day, rounded to the millisecond so that a
// value such as 14:03:07 stored as 14:03:06.9999... reads back as 14:03:07.
struct DecodedDateTime {
  sys_days day;
  long long msOfDay;
  int Hour() const { return static_cast<int>(msOfDay / 3'600'000); }
  int Minute() const { return static_cast<int>(msOfDay / 60'000 % 60); }
  int Second() const { return static_cast<int>(msOfDay / 1000 % 60); }
};

// Rounding comes before the split, so 23:59:59.9996 carries into the next day. C++ division
// truncates toward zero, so a negative remainder borrows a day: -0.25 gives day -1 at 18:00, which
// is 29 December 1899.
DecodedDateTime Decode(TDateTime t) {
  const long long totalMs = std::llround(t * MSecsPerDay);
  long long dayNumber = totalMs / MSecsPerDay;
  long long msOfDay = totalMs % MSecsPerDay;
  if (msOfDay < 0) {
    --dayNumber;
    msOfDay += MSecsPerDay;
  }
  return {Epoch + days{dayNumber}, msOfDay};
}

std::string TwoDigits(int n) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", n);
  return text;
}

}  // namespace

TDateTime EncodeDateTime(int y, int m, int d, int hour, int minute, int second) {
  const sys_days day{year{y} / month{static_cast<unsigned>(m)} / static_cast<unsigned>(d)};
  // 5 June 2002 14:03:07 is 37412 days plus 50587 / 86400.
  return static_cast<double>((day - Epoch).count()) + (hour * 3600 + minute * 60 + second) / 86400.0;
}

TDateTime Now() {
  // One clock reading supplies both the seconds and the milliseconds, so they belong to the same
  // moment; std::tm has no field for the latter.
  const auto now = system_clock::now();
  const std::time_t seconds = system_clock::to_time_t(now);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                        local.tm_sec) +
         static_cast<double>(ms) / MSecsPerDay;
}

std::string InternetDateText(TDateTime t) {
  const DecodedDateTime decoded = Decode(t);
  const year_month_day date{decoded.day};
  const weekday day{decoded.day};
  return std::string(DayNames[day.c_encoding()]) + ", " + std::to_string(static_cast<unsigned>(date.day())) + " " +
         MonthNames[static_cast<unsigned>(date.month()) - 1] + " " + std::to_string(static_cast<int>(date.year())) +
         " " + TwoDigits(decoded.Hour()) + ":" + TwoDigits(decoded.Minute()) + ":" + TwoDigits(decoded.Second()) +
         " " + UtcOffsetText(LocalUtcOffset(), false);
}

TDateTime LocalUtcOffset() {
  ::tzset();  // localtime_r need not read a changed TZ on its own
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (now == static_cast<std::time_t>(-1) || ::localtime_r(&now, &local) == nullptr)
    throw EIdFailedToRetreiveTimeZoneInfo();
  // UTC = local time + bias, in whole minutes.
  const long bias = -local.tm_gmtoff / 60;
  // The magnitude is split without its sign, which line by line returns at the end: for UTC+5:30
  // the bias is -330, giving 5/24 + 30/1440, positive since the bias is not above zero.
  const long magnitude = std::labs(bias);
  const TDateTime offset = static_cast<double>(magnitude / 60) / 24 + static_cast<double>(magnitude % 60) / 1440;
  return bias > 0 ? -offset : offset;
}

std::string UtcOffsetText(TDateTime offset, bool allowGmt) {
  if (offset == 0 && allowGmt) return "GMT";
  // Decoding a negative offset directly would count back from midnight: -3:30 would read as 20:30
  // instead of 03:30. Decode's rounding also absorbs the inexact fractions of a day.
  const DecodedDateTime magnitude = Decode(std::fabs(offset));
  return std::string(offset >= 0 ? "+" : "-") + TwoDigits(magnitude.Hour()) + TwoDigits(magnitude.Minute());
}
