#pragma once
// Why an address or domain is suppressed.
#include <optional>
#include <string_view>

enum class TSuppressionReason { HardBounce, Complaint, Unsubscribe, Manual, Imported };

// "hard-bounce", "complaint", "unsubscribe", "manual", "imported": the store's and the command's words.
std::string_view ReasonName(TSuppressionReason reason);
std::optional<TSuppressionReason> ReasonNamed(std::string_view name);
// The names, comma-separated, for a message.
std::string_view ReasonNames();
// The names as a usage shows a choice: "hard-bounce|complaint|...".
std::string_view ReasonChoices();
