#pragma once
// A timer on the window's thread that ticks every few milliseconds while it lives, running a
// callback at each tick; the longest gap between two ticks is the longest time the thread did not
// get to its events (the window did not answer). The window tests and the window benchmark use it.
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <functional>

class TickRecorder {
public:
  using Clock = std::chrono::steady_clock;
  explicit TickRecorder(std::function<void()> onTick = {}, std::chrono::milliseconds interval = std::chrono::milliseconds(5))
      : onTick_(std::move(onTick)) {
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { Tick(); });
    last_ = started_ = Clock::now();
    timer_.start(interval);
  }
  TickRecorder(const TickRecorder&) = delete;
  TickRecorder& operator=(const TickRecorder&) = delete;

  std::chrono::milliseconds LongestGap() const { return longest_; }
  // When the longest gap ended, from the (re)start.
  std::chrono::milliseconds LongestGapEnd() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(longestEnd_ - started_);
  }
  int Ticks() const { return ticks_; }
  // Forgets the gaps so far (e.g. those of setting a run up).
  void Restart() {
    longest_ = std::chrono::milliseconds(0);
    last_ = started_ = Clock::now();
  }

private:
  void Tick() {
    const Clock::time_point now = Clock::now();
    const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(now - last_);
    if (gap > longest_) {
      longest_ = gap;
      longestEnd_ = now;
    }
    last_ = now;
    ++ticks_;
    if (onTick_) onTick_();
  }

  QTimer timer_;
  std::function<void()> onTick_;
  Clock::time_point started_;
  Clock::time_point last_;
  Clock::time_point longestEnd_;
  std::chrono::milliseconds longest_{0};
  int ticks_ = 0;
};
