/*
 * Hands each row that ForEach steps to straight to the caller's string, with no list built in
 * between; the header record is not counted.
 */
#include "app/suppression/SuppressionCsv.h"

#include "app/recipients/Csv.h"

std::size_t AppendSuppressionsCsv(TSuppressionStore& store, std::optional<TSuppressionReason> reason, std::string& csv) {
  AppendCsvRecord(csv, {"entry", "reason", "source", "first_time", "last_time"});
  std::size_t count = 0;
  store.ForEach(reason, [&](const TSuppression& s) {
    AppendCsvRecord(csv, {s.entry, ReasonName(s.reason), s.source, s.firstTime, s.lastTime});
    ++count;
  });
  return count;
}
