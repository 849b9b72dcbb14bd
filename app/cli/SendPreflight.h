#pragma once
// `corvane send` checks the mail's content as `corvane check` does before it connects: an error
// (a mail no reader can use as it was meant) stops the run unless the operator sends anyway, a
// warning is said and the run goes on.
#include <ostream>

struct SendRunInput;

inline constexpr char SendAnywayOption[] = "--send-anyway";

// Writes each finding worse than a note to `err`; false when an error stops the run.
bool PassesSendPreflight(const SendRunInput& input, bool sendAnyway, std::ostream& err);
