#pragma once
// What a campaign run takes from and gives to the suppression store (app/suppression): the check
// that leaves suppressed recipients out, and the signed bounce address of each line's mail, whose
// tag and Message-ID go to the store in batches so that a bounce can be traced to its line.
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/suppression/BounceTag.h"
#include "app/suppression/SentMailLog.h"
#include "app/suppression/SuppressionStore.h"

class TIdMessage;

// What the run was asked to do with the store; nothing without a path.
struct TStoreUse {
  std::string path;           // the store's file
  bool suppress = false;      // leave out the recipients it suppresses
  std::string bounceAddress;  // sign every mail's MAIL FROM with a tag of it; empty: MAIL FROM is the sender
  char separator = '+';       // between the bounce address's local part and its tag

  bool Wanted() const { return suppress || !bounceAddress.empty(); }
};

class TCampaignStore {
public:
  // Opens the store (its refusals fail with their exceptions) and, for a bounce address, starts a
  // campaign in it described as `description` and checks the address (EBounceAddress).
  TCampaignStore(const TStoreUse& use, std::string_view description);
  ~TCampaignStore();
  TCampaignStore(const TCampaignStore&) = delete;
  TCampaignStore& operator=(const TCampaignStore&) = delete;

  bool Suppresses() const { return suppress_; }
  bool SignsBounces() const { return bounce_.has_value(); }

  // Why the store suppresses `address`: "suppressed: hard-bounce since ..." (by its domain too).
  // From the run's main loop only.
  std::optional<std::string> Suppression(std::string_view address);
  // The MAIL FROM of the line at `index` (from 0).
  std::string EnvelopeSender(std::size_t index) const;
  // Notes the mail of the line at `index` as `message` carries it (its Message-ID, its recipients);
  // from any connection's thread.
  void RecordMail(const TIdMessage& message, std::size_t index);
  // Writes what is noted and not yet written; a store that cannot be written fails with its exception.
  void Flush();

private:
  // The store as the check reads it: one snapshot for many lookups, taken anew after kLookupsPerSnapshot
  // of them or kSnapshotAge, so an entry added during the run applies within that, and a snapshot
  // never holds back the store's log (WAL) for long.
  static constexpr std::size_t kLookupsPerSnapshot = 1000;
  static constexpr std::chrono::milliseconds kSnapshotAge{1000};
  void RenewSnapshotWhenDue();

  TSuppressionStore checks_;
  std::unique_ptr<TSqliteReadTransaction> reading_;
  std::size_t lookupsInSnapshot_ = 0;
  std::chrono::steady_clock::time_point snapshotTaken_;
  bool suppress_;
  std::optional<TBounceAddress> bounce_;
  std::optional<TBounceTagger> tagger_;
  std::int64_t campaign_ = 0;
  // A connection of its own: the connections' threads write through it while the loop reads.
  std::unique_ptr<TSuppressionStore> records_;
  std::unique_ptr<TSentMailLog> log_;
};
