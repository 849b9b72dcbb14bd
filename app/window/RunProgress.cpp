/*
 * Works out the pace and the remaining time of a run from the counts and time of the latest
 * Update; the text does not move on between updates.
 */
#include "app/window/RunProgress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

void TRunProgress::Update(std::size_t done, Clock::time_point now, std::size_t earlier) {
  done_ = done;
  // Capped at done, since the unsigned difference taken in MailsPerSecond would otherwise wrap to
  // a huge number.
  earlier_ = std::min(earlier, done);
  elapsed_ = now - started_;
}

double TRunProgress::MailsPerSecond() const {
  const double seconds = std::chrono::duration<double>(elapsed_).count();
  return seconds > 0 ? static_cast<double>(done_ - earlier_) / seconds : 0;
}

std::optional<std::chrono::seconds> TRunProgress::TimeLeft() const {
  const double rate = MailsPerSecond();
  if (rate <= 0) return std::nullopt;
  const std::size_t left = total_ > done_ ? total_ - done_ : 0;
  // With 110 in total, 50 done, 20 of them earlier, after 12 s: 30 / 12 = 2.5 mails/s, and the 60
  // left take 24 s, shown as "0:24 left".
  return std::chrono::seconds(std::llround(static_cast<double>(left) / rate));
}

std::string TRunProgress::Text() const {
  const std::optional<std::chrono::seconds> left = TimeLeft();
  if (!left) return {};
  const long long seconds = left->count();
  char text[96];
  if (seconds >= 3600)
    std::snprintf(text, sizeof text, "%.1f mails/s, %lld:%02lld:%02lld left", MailsPerSecond(), seconds / 3600,
                  seconds / 60 % 60, seconds % 60);
  else
    std::snprintf(text, sizeof text, "%.1f mails/s, %lld:%02lld left", MailsPerSecond(), seconds / 60, seconds % 60);
  return text;
}
