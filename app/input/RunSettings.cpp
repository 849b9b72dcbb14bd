/*
 * Refuses a bad port or setting by throwing, so a normal return means that the text passed.
 */
#include "app/input/RunSettings.h"

#include <string>

#include "platform/Exception.h"
#include "platform/IntConversion.h"
#include "platform/PlatformMessages.h"

int PortNumber(std::string_view text) {
  const std::int32_t port = StrToInt(text);
  if (port < 1 || port > 65535) throw EConvertError(Format(SInvalidPort, {text}));
  return port;
}

void CheckSingleLine(std::string_view setting, std::string_view text) {
  // The length 3 keeps the NUL in the set; a plain literal would end before it.
  if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
    throw Exception(Format(SLineBreakInSetting, {setting}));
}
