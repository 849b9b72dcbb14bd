/*
 * Turns reasons into their words and back through one table, so both directions agree. Lookups
 * match exactly: a value outside the table gives an empty view, and an unknown word, or a known
 * one in capitals, gives nothing.
 */
#include "app/suppression/SuppressionReason.h"

#include <array>
#include <string>
#include <utility>

namespace {

constexpr std::array<std::pair<TSuppressionReason, std::string_view>, 5> kNames{{
    {TSuppressionReason::HardBounce, "hard-bounce"},
    {TSuppressionReason::Complaint, "complaint"},
    {TSuppressionReason::Unsubscribe, "unsubscribe"},
    {TSuppressionReason::Manual, "manual"},
    {TSuppressionReason::Imported, "imported"},
}};

}  // namespace

std::string_view ReasonName(TSuppressionReason reason) {
  for (const auto& [each, name] : kNames)
    if (each == reason) return name;
  return {};
}

std::optional<TSuppressionReason> ReasonNamed(std::string_view name) {
  for (const auto& [each, known] : kNames)
    if (known == name) return each;
  return std::nullopt;
}

namespace {

std::string Joined(std::string_view separator) {
  std::string names;
  for (const auto& [each, name] : kNames) (names += names.empty() ? "" : separator) += name;
  return names;
}

}  // namespace

std::string_view ReasonNames() {
  // Built on the first call and kept for the program's life, so the returned view does not dangle.
  static const std::string names = Joined(", ");
  return names;
}

std::string_view ReasonChoices() {
  static const std::string choices = Joined("|");
  return choices;
}
