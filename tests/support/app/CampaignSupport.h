#pragma once
// What the campaign tests read back: the journal's rows and what the fault server took.
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/recipients/Csv.h"
#include "support/TestTools.h"

namespace campaigntest {

struct JournalRow {
  std::string time, line, recipients, status, code, enhanced, text;
  std::string relay;  // empty in a journal without the relay column
};

inline std::vector<JournalRow> JournalRows(const std::filesystem::path& path) {
  std::vector<JournalRow> rows;
  bool header = true;
  TCsvReader reader([&](const std::vector<std::string>& f) {
    if (!header && f.size() >= 7)  // the chain left out
      rows.push_back({f[0], f[1], f[2], f[3], f[4], f[5], f[6], f.size() == 9 ? f[7] : std::string()});
    header = false;
  });
  reader.Feed(testtools::ReadFile(path));
  return rows;
}

// Per list line, the status of its last row that is not "sending" ("sending" when that is all).
inline std::map<int, std::string> FinalStatuses(const std::vector<JournalRow>& rows) {
  std::map<int, std::string> statuses;
  for (const JournalRow& row : rows) {
    if (row.line.empty()) continue;
    std::string& status = statuses[std::stoi(row.line)];
    if (row.status != "sending" || status.empty()) status = row.status;
  }
  return statuses;
}

// How often the fault server took a mail for each address (fault_smtp.py's delivered.txt).
inline std::map<std::string, int> DeliveredCounts(const std::filesystem::path& outbox) {
  std::map<std::string, int> counts;
  std::ifstream in(outbox / "delivered.txt");
  for (std::string address; std::getline(in, address);) ++counts[address];
  return counts;
}

inline std::string Reader(int number) { return "reader" + std::to_string(number) + "@x.test"; }

// "reader1@x.test" to "reader<count>@x.test", a line each.
inline std::string ReaderList(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += Reader(i) + "\r\n";
  return text;
}

}  // namespace campaigntest
