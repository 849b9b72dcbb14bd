#pragma once
// Sets the recorded locale for the life of a test scope and puts the previous one back.
#include "platform/Locale.h"

class LocaleGuard {
public:
  explicit LocaleGuard(SystemLocale locale) : saved_(RecordedLocale()) { SetRecordedLocale(std::move(locale)); }
  ~LocaleGuard() { SetRecordedLocale(saved_); }
  LocaleGuard(const LocaleGuard&) = delete;
  LocaleGuard& operator=(const LocaleGuard&) = delete;

private:
  SystemLocale saved_;
};
