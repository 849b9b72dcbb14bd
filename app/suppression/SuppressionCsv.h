#pragma once
// The store's entries as CSV, the form an export takes: a header row, then one record per entry.
#include <cstddef>
#include <optional>
#include <string>

#include "app/suppression/SuppressionStore.h"

// Appends the header and the entries (of one reason) to `csv`; returns how many entries.
std::size_t AppendSuppressionsCsv(TSuppressionStore& store, std::optional<TSuppressionReason> reason, std::string& csv);
