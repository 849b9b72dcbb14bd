#pragma once
// The pace of a run for the window: mails a second so far and the time the rest will take.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

class TRunProgress {
public:
  using Clock = std::chrono::steady_clock;

  TRunProgress(std::size_t total, Clock::time_point started) : total_(total), started_(started) {}

  // `earlier` of the `done` mails were settled by an earlier run this one resumes: not in the pace.
  void Update(std::size_t done, Clock::time_point now, std::size_t earlier = 0);
  std::size_t Done() const { return done_; }
  std::size_t Total() const { return total_; }
  double MailsPerSecond() const;
  // Nothing until the pace is known.
  std::optional<std::chrono::seconds> TimeLeft() const;
  // "12.5 mails/s, 0:42 left"; empty before the first mail.
  std::string Text() const;

private:
  std::size_t total_;
  std::size_t done_ = 0;
  std::size_t earlier_ = 0;
  Clock::time_point started_;
  Clock::duration elapsed_{};
};
