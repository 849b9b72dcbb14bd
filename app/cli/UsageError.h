#pragma once
// A command line the command cannot take: the message goes out with the usage, exit status 2.
#include "platform/Exception.h"

class UsageError : public Exception {
public:
  using Exception::Exception;
};
