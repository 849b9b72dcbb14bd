#pragma once
// The platform's settings copy: an object that can take the settings of another. The default copy
// refuses every source with "Cannot assign a %s to a %s" (the source's class name, or "nil" when there
// is no source, then the target's); a class that knows how to copy overrides Assign.
#include <string_view>

#include "platform/Exception.h"
#include "platform/PlatformMessages.h"

class TPersistent {
public:
  virtual ~TPersistent() = default;

  virtual std::string_view ClassName() const = 0;

  virtual void Assign(const TPersistent* source) { AssignError(source); }

protected:
  TPersistent() = default;
  TPersistent(const TPersistent&) = default;
  TPersistent& operator=(const TPersistent&) = default;

  [[noreturn]] void AssignError(const TPersistent* source) const {
    throw EConvertError(Format(SAssignError, {source ? source->ClassName() : "nil", ClassName()}));
  }
};
