#pragma once
// Failures of the message model and of writing a message.
#include <string>
#include <string_view>

#include "platform/Exception.h"

inline constexpr std::string_view RSTIdMessagePartCreate =
    "TIdMessagePart can not be created.  Use descendant classes. ";
inline constexpr std::string_view RSTIdTextInvalidCount = "Invalid Text count. TIdText must be greater than 1";

class EIdMessageException : public EIdException {
public:
  using EIdException::EIdException;
};

// Adding a part of the abstract part class itself.
class EIdCanNotCreateMessagePart : public EIdMessageException {
public:
  EIdCanNotCreateMessagePart() : EIdMessageException(std::string(RSTIdMessagePartCreate)) {}
};

// A message with exactly one text part, which no multipart layout can carry.
class EIdTextInvalidCount : public EIdMessageException {
public:
  EIdTextInvalidCount() : EIdMessageException(std::string(RSTIdTextInvalidCount)) {}
};
