#pragma once
// What a journal says about an earlier run, for resuming it: the fingerprints of the runs that
// wrote it and, per list line and recipient, the last outcome it holds.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/delivery/ReplyOutcome.h"

inline constexpr std::string_view SJournalMissing = "Cannot resume: there is no journal %s";
inline constexpr std::string_view SNotAJournal = "%s is not a journal of corvane: its first row is not the journal header";
inline constexpr std::string_view SJournalOfOtherList =
    "The journal %s belongs to another address list, page, subject or sender: resuming with these would send "
    "other mails than its run did. Give the same files and settings, or name another journal";

class TJournalState {
public:
  // Reads the journal at `path` (Exception SJournalMissing when there is none, SNotAJournal when
  // it does not start with the header row). A row that a crash cut off at the end is left out.
  static TJournalState Read(const std::string& path);

  // Fails with Exception SJournalOfOtherList unless every run in the journal had `fingerprint`.
  void CheckFingerprint(std::string_view fingerprint) const;
  // The last outcome held for `address` on line `lineNumber`; a "sending" row with nothing after
  // it is Uncertain (the process ended between the final "." and its reply).
  std::optional<TDeliveryStatus> StatusOf(std::size_t lineNumber, std::string_view address) const;
  // Whether that Uncertain comes from a "sending" row: no row of the earlier run says so yet.
  bool EndedInFlight(std::size_t lineNumber, std::string_view address) const;
  // The length of the journal up to its last complete row.
  std::size_t CompleteBytes() const { return completeBytes_; }

private:
  struct Entry {
    std::string address;
    TDeliveryStatus status;
    bool inFlight;
  };
  void Take(const std::vector<std::string>& fields);
  void Settle(std::size_t lineNumber, std::string_view address, TDeliveryStatus status, bool inFlight);
  const Entry* Find(std::size_t lineNumber, std::string_view address) const;

  std::string path_;
  bool headerSeen_ = false;
  std::vector<std::string> fingerprints_;
  std::unordered_map<std::size_t, std::vector<Entry>> lines_;
  std::size_t completeBytes_ = 0;
};
