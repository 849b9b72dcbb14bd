/*
 * Finds addresses that recur in a list, with the normalised address as the key for comparing.
 * TFirstLines answers one address at a time and remembers it between calls; FindDuplicates walks a
 * whole list and gathers line numbers per address, which DuplicatesNote turns into a sentence.
 * Indexes count from 0 in TFirstLines, while the gathered lines count from 1.
 */
#include "app/suppression/Duplicates.h"

#include <algorithm>

#include "app/recipients/EnvelopeAddress.h"
#include "app/suppression/SuppressionEntry.h"
#include "message/IdEMailAddress.h"

namespace {

// Spellings of one mailbox compare equal; what is no address compares as written.
std::string Key(std::string_view address) { return NormalisedAddress(address).value_or(std::string(address)); }

}  // namespace

std::size_t TFirstLines::FirstOf(std::string_view address, std::size_t index) {
  // try_emplace leaves an existing entry alone, so a later line gets the first index back: told at
  // 2 and then at 7, an address answers 2 both times.
  return first_.try_emplace(Key(address), index).first->second;
}

std::vector<TDuplicateAddress> FindDuplicates(const TAddressList& list) {
  std::unordered_map<std::string, std::size_t> slot;  // key to its place in `all`
  std::vector<TDuplicateAddress> all;
  TIdEMailAddressList recipients;
  list.ForEach([&](std::size_t index, std::string_view line) {
    recipients.SetAddressesText(line);
    for (std::size_t i = 0; i < recipients.Count(); ++i) {
      const std::string& address = recipients[i].Address;
      // The map holds a position and not a pointer, since `all` may move its elements as it grows.
      // A new key gets the position that the push_back below fills.
      const auto [found, added] = slot.try_emplace(Key(address), all.size());
      if (added) all.push_back({address, {}});
      std::vector<std::size_t>& lines = all[found->second].lines;
      // Comparing with the last number is enough because a line's recipients are handled together.
      if (lines.empty() || lines.back() != index + 1) lines.push_back(index + 1);  // twice on one line is one line
    }
    return true;
  });
  std::vector<TDuplicateAddress> duplicates;
  // `all` is in order of first appearance, and this pass keeps that order.
  for (TDuplicateAddress& entry : all)
    if (entry.lines.size() > 1) duplicates.push_back(std::move(entry));
  return duplicates;
}

std::string DuplicatesNote(const std::vector<TDuplicateAddress>& duplicates, std::size_t shown) {
  if (duplicates.empty()) return {};
  std::string text = duplicates.size() == 1 ? "1 address stands" : std::to_string(duplicates.size()) + " addresses stand";
  text += " on more than one line:";
  for (std::size_t i = 0; i < std::min(shown, duplicates.size()); ++i) {
    text += i == 0 ? " " : "; ";
    text += ShownAddress(duplicates[i].address) + " on lines ";
    for (std::size_t j = 0; j < duplicates[i].lines.size(); ++j)
      text += (j == 0 ? "" : ", ") + std::to_string(duplicates[i].lines[j]);
  }
  // With 12 duplicates and `shown` at 10, the text ends in "; and 2 more".
  if (duplicates.size() > shown) text += "; and " + std::to_string(duplicates.size() - shown) + " more";
  return text;
}
