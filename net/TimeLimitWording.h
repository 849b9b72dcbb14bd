#pragma once
// How a failure message shows a time limit. The connection's own wording is the milliseconds it
// counts in ("3000 ms"); a program whose person set the limit in other units words it so.
#include <functional>
#include <string>

using TimeLimitWording = std::function<std::string(int ms)>;

// `ms` as `wording` has it, or as "<ms> ms" without one.
inline std::string WordTimeLimit(const TimeLimitWording& wording, int ms) {
  return wording ? wording(ms) : std::to_string(ms) + " ms";
}
