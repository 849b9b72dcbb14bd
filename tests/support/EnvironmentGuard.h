#pragma once
// Sets (or, given nullptr, removes) an environment variable for a test scope and puts the previous
// value back. tzset follows each change, so a changed TZ is read again by the C library.
#include <stdlib.h>

#include <ctime>
#include <optional>
#include <string>

class EnvironmentGuard {
public:
  EnvironmentGuard(const char* name, const char* value) : name_(name) {
    if (const char* old = ::getenv(name)) saved_ = old;
    Put(value);
  }
  ~EnvironmentGuard() { Put(saved_ ? saved_->c_str() : nullptr); }
  EnvironmentGuard(const EnvironmentGuard&) = delete;
  EnvironmentGuard& operator=(const EnvironmentGuard&) = delete;

private:
  void Put(const char* value) {
    if (value)
      ::setenv(name_.c_str(), value, 1);
    else
      ::unsetenv(name_.c_str());
    ::tzset();
  }

  std::string name_;
  std::optional<std::string> saved_;
};
