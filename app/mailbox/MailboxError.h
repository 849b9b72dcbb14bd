#pragma once
// A mailbox that cannot be opened, read or changed.
#include "platform/Exception.h"

class EMailboxError : public EIdException {
public:
  using EIdException::EIdException;
};
