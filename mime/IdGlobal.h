#pragma once
// Internet dates for the Date header.
#include <string>
#include <string_view>

#include "platform/Exception.h"

// A local date and time: days since 30 December 1899, the time of day as the fraction (1 hour = 1/24).
// An offset from UTC is one too: positive east of UTC (UTC+8 is 8/24), negative west.
using TDateTime = double;

inline constexpr std::string_view RSFailedTimeZoneInfo = "Failed attempting to retrieve time zone information.";

class EIdFailedToRetreiveTimeZoneInfo : public EIdException {
public:
  EIdFailedToRetreiveTimeZoneInfo() : EIdException(std::string(RSFailedTimeZoneInfo)) {}
};

// The date-time of a calendar date and a time of day (month 1-12, day 1-31, hour 0-23).
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second);
// The current local date and time.
TDateTime Now();

// The Date header text of a local date-time: "Wed, 5 Jun 2002 14:03:07 +0800". The offset is
// the one in force now, whatever season `t` lies in.
std::string InternetDateText(TDateTime t);

// The offset of local time from UTC at this moment, as the C library sees it (TZ honoured).
// Fails with EIdFailedToRetreiveTimeZoneInfo when the local time cannot be had.
TDateTime LocalUtcOffset();

// "+0800", "-0330", "+0000"; "GMT" for a zero offset when `allowGmt` is set.
std::string UtcOffsetText(TDateTime offset, bool allowGmt);
