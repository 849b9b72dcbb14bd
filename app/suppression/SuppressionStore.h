#pragma once
// The suppression store: one SQLite file that outlives the runs. It holds the addresses and
// domains not to be mailed (each with its reason, source, first and last time), the event log of
// every decision with its evidence, the key that signs bounce addresses, and each campaign's mails
// by bounce tag and Message-ID, so that a bounce can be traced to its line.
//
// WAL mode and a bounded busy wait let two processes use it at once (a run and `corvane suppress`);
// every change is one transaction, so a writer killed halfway leaves all of it or none. A file that
// is damaged, another program's database or a newer schema is refused, never written.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/suppression/SqliteDatabase.h"
#include "app/suppression/SuppressionReason.h"

inline constexpr std::string_view SForeignStore =
    "The file %s is not a Corvane suppression store (%s); it was left as it is";
inline constexpr std::string_view SNewerStore =
    "The suppression store %s was made by a newer Corvane (schema %s; this one knows up to %s); it was left as it is";
inline constexpr std::string_view SStoreFolder = "Cannot make the folder %s for the suppression store: %s";

class ESuppressionStore : public Exception {
public:
  using Exception::Exception;
};

struct TSuppression {
  std::string entry;  // a normalised address, or "@domain"
  TSuppressionReason reason = TSuppressionReason::Manual;
  std::string source;  // who or what decided it: "corvane suppress", an import's file, a bounce's message
  std::string firstTime, lastTime;  // UTC, ISO 8601
};

// What a decision rests on, as far as it is known.
struct TSuppressionEvidence {
  std::string messageId;
  std::string status;      // "550 5.1.1"
  std::string diagnostic;  // the server's text
  std::int64_t campaign = 0;
  std::int64_t line = 0;   // from 1; 0: none
};

struct TSuppressionEvent {
  std::string time;
  std::string entry;
  std::string action;  // "suppressed" or "removed"
  std::string reason;
  std::string source;
  TSuppressionEvidence evidence;
};

// One mail of a campaign as a bounce will be traced back to it.
struct TSentMail {
  std::string tag;
  std::string messageId;
  std::int64_t campaign = 0;
  std::int64_t line = 0;  // from 1
  std::string recipients;  // the line's recipients, comma-separated
};

class TSuppressionStore {
public:
  // $XDG_DATA_HOME/corvane/corvane.sqlite, or ~/.local/share/corvane/corvane.sqlite.
  static std::string DefaultPath();
  static constexpr int SchemaVersion = 2;
  static constexpr int BusyWaitMilliseconds = 10000;

  // Opens the store at `path`, making it (and its folder) when there is no file; an empty file is
  // made a store too. Refuses a file that is damaged (ESqliteError SDatabaseDamaged), another
  // program's (SForeignStore) or newer (SNewerStore).
  explicit TSuppressionStore(const std::string& path);
  ~TSuppressionStore();
  TSuppressionStore(const TSuppressionStore&) = delete;
  TSuppressionStore& operator=(const TSuppressionStore&) = delete;

  const std::string& Path() const { return path_; }

  // Suppresses normalised `entries` in one transaction (all or none), logging an event for each:
  // a new entry gets its first time, a known one its last time and the newer reason. Returns how
  // many were new.
  std::size_t Add(const std::vector<std::string>& entries, TSuppressionReason reason, std::string_view source,
                  const TSuppressionEvidence& evidence = {});
  // Lifts normalised `entries`, logging each; returns how many were there.
  std::size_t Remove(const std::vector<std::string>& entries, std::string_view source);

  std::optional<TSuppression> Find(std::string_view entry);
  // The entry that suppresses a normalised address: the address's own, else its domain's.
  std::optional<TSuppression> Matching(std::string_view normalisedAddress);
  // A read transaction for a run of lookups (Find, Matching): they read one snapshot of the store
  // and skip the locking of one transaction each. Nothing is written through this store while it lasts.
  std::unique_ptr<TSqliteReadTransaction> BeginReading();
  // Every entry (of one reason), in the entries' order.
  void ForEach(std::optional<TSuppressionReason> reason, const std::function<void(const TSuppression&)>& each);
  // Up to `limit` entries holding `text` (letters of either case; every entry when empty), in the
  // entries' order from the first after `after`: one page of a long store, read without the rest.
  std::vector<TSuppression> Search(std::string_view text, std::string_view after, std::size_t limit);
  // The events about an entry and, for an address, its domain, oldest first.
  std::vector<TSuppressionEvent> Events(std::string_view entry);

  // The key that signs bounce addresses: made with the store, never leaves it.
  std::vector<unsigned char> TagKey();
  // A new campaign's number, for its bounce tags.
  std::int64_t StartCampaign(std::string_view description);
  // Records mails in one transaction; a tag recorded before keeps its first row.
  void RecordSent(const std::vector<TSentMail>& mails);
  std::optional<TSentMail> SentByTag(std::string_view tag);
  std::optional<TSentMail> SentByMessageId(std::string_view messageId);

  // Runs `work` as one transaction: all its changes or none. The store's own writes inside it join
  // it rather than begin their own.
  void InTransaction(const std::function<void()>& work);
  // Notes a report (by its Message-ID) as read: false when it was read before, so that reading a
  // mailbox again counts nothing twice.
  bool MarkReportRead(std::string_view reportId);
  // Counts a soft bounce of a normalised address on `day` ("2026-12-15", UTC), logging it with its
  // evidence: false when that day already has one for it.
  bool CountSoftBounce(std::string_view entry, std::string_view day, std::string_view source,
                       const TSuppressionEvidence& evidence);
  // On how many days since `firstDay` (inclusive) the address had a soft bounce.
  std::int64_t SoftBounceDays(std::string_view entry, std::string_view firstDay);

private:
  void Prepare();
  void CreateSchema();
  void Migrate();
  TSqliteStatement& Cached(std::unique_ptr<TSqliteStatement>& slot, std::string_view sql);
  void LogEvent(std::string_view time, std::string_view entry, std::string_view action, std::string_view reason,
                std::string_view source, const TSuppressionEvidence& evidence);
  static TSuppression Row(const TSqliteStatement& statement);
  static TSentMail SentRow(const TSqliteStatement& statement);

  // A transaction of its own unless InTransaction's is open.
  void Begin(std::optional<TSqliteTransaction>& transaction);
  void Commit(std::optional<TSqliteTransaction>& transaction);

  std::string path_;
  std::unique_ptr<TSqliteDatabase> db_;
  int transactionDepth_ = 0;
  std::unique_ptr<TSqliteStatement> find_, log_, upsert_, recordSent_;
};
