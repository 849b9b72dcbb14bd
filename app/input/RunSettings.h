#pragma once
// The checks the send run applies to the settings as typed, before it builds anything.
#include <string_view>

inline constexpr std::string_view SInvalidPort = "'%s' is not a valid port number";
inline constexpr std::string_view SLineBreakInSetting = "The %s must not contain CR, LF or NUL characters";

// The port a typed text names: the platform's integer conversion (EConvertError "'%s' is not a
// valid integer value"), then 1..65535 (EConvertError "'%s' is not a valid port number"). A wider
// value is refused rather than cut to 16 bits, which would dial another port.
int PortNumber(std::string_view text);

// A subject, host or sender ends up inside a header line or an SMTP command line: a CR, LF or NUL
// in it would start a line of its own there. Such a text fails with Exception naming `setting`.
void CheckSingleLine(std::string_view setting, std::string_view text);
