#pragma once
// Addresses that stand on more than one line of a list, compared as the store
// compares them (SuppressionEntry.h): the pre-flight note every run gives, and the first line of
// each address a run that skips duplicates keeps to.
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/recipients/AddressList.h"

class TFirstLines {
public:
  // The line (index from 0) where `address` stood first, taking `index` as that line when it is
  // the first to hold it. Lines are to be told in the list's order.
  std::size_t FirstOf(std::string_view address, std::size_t index);

private:
  std::unordered_map<std::string, std::size_t> first_;
};

struct TDuplicateAddress {
  std::string address;             // as its first line writes it
  std::vector<std::size_t> lines;  // every line that holds it, from 1; the first is the one kept
};

// The addresses of `list` that stand more than once, in the order of their first lines.
std::vector<TDuplicateAddress> FindDuplicates(const TAddressList& list);

// "3 addresses stand on more than one line: 'a@x.test' on lines 1, 4; ..." naming at most `shown`
// of them; empty when there are none.
std::string DuplicatesNote(const std::vector<TDuplicateAddress>& duplicates, std::size_t shown = 10);
