/*
 * Keeps suppressed addresses and domains, a log of what happened to them, and the records of sent
 * mails in one SQLite file. Opening checks that the file is a store and brings its schema up to
 * date before anything else runs. Changes to suppressions write their event in the same
 * transaction, so the two cannot drift apart. Add, Remove and CountSoftBounce join a transaction
 * that InTransaction has opened, counted in transactionDepth_; frequent statements are prepared
 * once and kept in slots through Cached.
 */
#include "app/suppression/SuppressionStore.h"

#include <openssl/rand.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <ctime>
#include <system_error>

#include "platform/PlatformMessages.h"

namespace {

// "Corv" in the file's header, so that another program's SQLite file is told apart from a store.
constexpr std::int64_t kApplicationId = 0x436F7276;
constexpr std::size_t kTagKeyBytes = 32;
// 256 << 20 is 268435456 bytes, or 256 MiB.
constexpr std::int64_t kMappedBytes = 256 << 20;

// Element i takes a store from version i to i + 1. A change of schema goes in as a new element at
// the end: stores already past an element do not run it again, so an edit to it would not reach
// them.
constexpr std::string_view kSchema[] = {
    // 1: the first schema.
    "CREATE TABLE suppressions(entry TEXT PRIMARY KEY, reason TEXT NOT NULL, source TEXT NOT NULL,"
    "  first_time TEXT NOT NULL, last_time TEXT NOT NULL) WITHOUT ROWID;"
    "CREATE INDEX suppressions_by_reason ON suppressions(reason, entry);"
    "CREATE TABLE events(id INTEGER PRIMARY KEY, time TEXT NOT NULL, entry TEXT NOT NULL, action TEXT NOT NULL,"
    "  reason TEXT NOT NULL, source TEXT NOT NULL, message_id TEXT NOT NULL, status TEXT NOT NULL,"
    "  diagnostic TEXT NOT NULL, campaign INTEGER NOT NULL, line INTEGER NOT NULL);"
    "CREATE INDEX events_by_entry ON events(entry, id);"
    "CREATE TABLE tag_key(id INTEGER PRIMARY KEY CHECK (id = 1), key BLOB NOT NULL);"
    "CREATE TABLE campaigns(id INTEGER PRIMARY KEY, started TEXT NOT NULL, description TEXT NOT NULL);"
    "CREATE TABLE sent_mails(tag TEXT PRIMARY KEY, message_id TEXT NOT NULL, campaign INTEGER NOT NULL,"
    "  line INTEGER NOT NULL, recipients TEXT NOT NULL) WITHOUT ROWID;"
    "CREATE INDEX sent_mails_by_message_id ON sent_mails(message_id);",
    // 2: the reports read from the mailbox, and the days an address bounced softly.
    "CREATE TABLE read_reports(report_id TEXT PRIMARY KEY, time TEXT NOT NULL) WITHOUT ROWID;"
    "CREATE TABLE soft_bounces(entry TEXT NOT NULL, day TEXT NOT NULL, report_id TEXT NOT NULL,"
    "  PRIMARY KEY(entry, day)) WITHOUT ROWID;",
};
static_assert(std::size(kSchema) == TSuppressionStore::SchemaVersion);

// UTC in a fixed width of 20 characters with the year first, so that comparing the texts compares
// the times.
std::string Now() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

void MakeFolder(const std::filesystem::path& folder) {
  // A bare file name has no parent path; it goes into the current folder.
  if (folder.empty()) return;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) throw ESuppressionStore(Format(SStoreFolder, {folder.string(), error.message()}));
}

}  // namespace

// XDG_DATA_HOME counts only as an absolute path; unset, empty or relative, it gives way to
// .local/share under HOME, and without a HOME to the current folder.
std::string TSuppressionStore::DefaultPath() {
  const char* data = std::getenv("XDG_DATA_HOME");
  std::filesystem::path base;
  if (data != nullptr && *data == '/') base = data;
  else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') base = std::filesystem::path(home) / ".local/share";
  else base = ".";
  return (base / "corvane" / "corvane.sqlite").string();
}

TSuppressionStore::TSuppressionStore(const std::string& path) : path_(path) {
  std::error_code error;
  // An error here reads as "not there"; it is left to making the folder or opening the file to
  // fail with the cause.
  const bool exists = std::filesystem::exists(path, error);
  if (!exists) MakeFolder(std::filesystem::path(path).parent_path());
  db_ = std::make_unique<TSqliteDatabase>(path, exists ? TSqliteDatabase::Open::Existing : TSqliteDatabase::Open::Create,
                                          BusyWaitMilliseconds);
  Prepare();
}

TSuppressionStore::~TSuppressionStore() = default;

// Tells a store from any other file before anything is written to it, then brings its schema up to
// date. An empty file (made by touch, or by a run killed before its first commit) becomes a store.
void TSuppressionStore::Prepare() {
  const std::int64_t application = db_->QueryInteger("PRAGMA application_id");  // reads the header: a damaged one fails here
  const std::int64_t tables = db_->QueryInteger("SELECT count(*) FROM sqlite_master");
  // Only a file with no application id and nothing in its schema is taken as new. An id of 0 with
  // one table is refused, and so is another id with no tables.
  if (application != kApplicationId) {
    if (application != 0 || tables != 0)
      throw ESuppressionStore(Format(SForeignStore, {path_, application != 0 ? "another program's SQLite database"
                                                                             : "an SQLite database with other tables"}));
    CreateSchema();
  }
  // Comes after the check, because it changes the file, and outside a transaction, where SQLite
  // does not allow the switch to WAL. With WAL, readers go on while one process writes.
  db_->Execute("PRAGMA journal_mode=WAL");
  // A run looks up every recipient: pages read through a mapping cost no system call each.
  db_->Execute("PRAGMA mmap_size=" + std::to_string(kMappedBytes));
  Migrate();
}

// Repeats Prepare's checks under the write lock, since the file may have changed between the first
// look and the lock. The version table and the application id are committed together, so a run
// killed halfway leaves a file that still counts as empty. The early return commits nothing and
// lets the destructor end the transaction.
void TSuppressionStore::CreateSchema() {
  TSqliteTransaction transaction(*db_);
  // Another process may have made it while this one waited for the lock.
  if (db_->QueryInteger("PRAGMA application_id") == kApplicationId) return;
  if (db_->QueryInteger("SELECT count(*) FROM sqlite_master") != 0)
    throw ESuppressionStore(Format(SForeignStore, {path_, "an SQLite database with other tables"}));
  // Version 0 makes Migrate run every step, so a new store and an old one take the same path.
  db_->Execute("CREATE TABLE store_version(version INTEGER NOT NULL); INSERT INTO store_version VALUES (0);");
  db_->Execute("PRAGMA application_id = " + std::to_string(kApplicationId));
  transaction.Commit();
}

// Runs the missing steps in one transaction, so a failure leaves the store at its old version. A
// store at version 1 with SchemaVersion 2 runs kSchema[1] alone. A newer store is refused rather
// than written to by code that does not know its tables.
void TSuppressionStore::Migrate() {
  const std::int64_t version = db_->QueryInteger("SELECT max(version) FROM store_version");
  if (version > SchemaVersion)
    throw ESuppressionStore(Format(SNewerStore, {path_, std::to_string(version), std::to_string(SchemaVersion)}));
  // The usual case: an up-to-date store is opened without taking the write lock.
  if (version == SchemaVersion) return;
  TSqliteTransaction transaction(*db_);
  const std::int64_t current = db_->QueryInteger("SELECT max(version) FROM store_version");  // another process may have gone first
  for (std::int64_t step = current; step < SchemaVersion; ++step) {
    db_->Execute(kSchema[step]);
    // The key is made along with its table, once in the store's life; later steps leave it alone.
    if (step == 0) {
      std::vector<unsigned char> key(kTagKeyBytes);
      if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1)
        throw ESuppressionStore("Cannot make the bounce tag key: the random generator failed");
      TSqliteStatement insert(*db_, "INSERT INTO tag_key(id, key) VALUES (1, ?1)");
      // Bound with its length, so that zero bytes in the key are kept; TagKey reads it back by
      // length too.
      insert.Bind(1, std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
      insert.Run();
    }
  }
  // Needs no WHERE: the table holds the single row that CreateSchema put in.
  db_->Execute("UPDATE store_version SET version = " + std::to_string(SchemaVersion));
  transaction.Commit();
}

// `sql` counts only on the first call for a slot, so a slot must always come with the same
// statement. The statement is shared between calls: users have to leave it reset, as Run and Find
// do.
TSqliteStatement& TSuppressionStore::Cached(std::unique_ptr<TSqliteStatement>& slot, std::string_view sql) {
  if (!slot) slot = std::make_unique<TSqliteStatement>(*db_, sql);
  return *slot;
}

// Opens no transaction itself; callers call it inside theirs, so that the event is kept or dropped
// with the change it tells of.
void TSuppressionStore::LogEvent(std::string_view time, std::string_view entry, std::string_view action,
                                 std::string_view reason, std::string_view source, const TSuppressionEvidence& evidence) {
  TSqliteStatement& log = Cached(log_,
                                 "INSERT INTO events(time, entry, action, reason, source, message_id, status, diagnostic,"
                                 " campaign, line) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
  log.Bind(1, time).Bind(2, entry).Bind(3, action).Bind(4, reason).Bind(5, source).Bind(6, evidence.messageId);
  log.Bind(7, evidence.status).Bind(8, evidence.diagnostic).Bind(9, evidence.campaign).Bind(10, evidence.line);
  log.Run();
}

// Returns how many entries were new, though every one is written and logged. An entry already
// there takes the new reason, source and last time but keeps its first time, which the UPDATE
// leaves out. With b already stored, adding a, b, a returns 1 and logs three events.
std::size_t TSuppressionStore::Add(const std::vector<std::string>& entries, TSuppressionReason reason,
                                   std::string_view source, const TSuppressionEvidence& evidence) {
  const std::string time = Now();
  const std::string_view reasonName = ReasonName(reason);
  // Stays empty inside InTransaction, whose own transaction then covers these writes. When it is
  // filled, an exception destroys it uncommitted and so rolls back.
  std::optional<TSqliteTransaction> transaction;
  Begin(transaction);
  TSqliteStatement& upsert = Cached(upsert_,
                                    "INSERT INTO suppressions(entry, reason, source, first_time, last_time)"
                                    " VALUES (?1, ?2, ?3, ?4, ?4) ON CONFLICT(entry) DO UPDATE SET"
                                    " reason = excluded.reason, source = excluded.source, last_time = excluded.last_time");
  std::size_t added = 0;
  for (const std::string& entry : entries) {
    // Has to be asked before the upsert, after which the entry is there in either case.
    const bool known = Find(entry).has_value();
    upsert.Bind(1, entry).Bind(2, reasonName).Bind(3, source).Bind(4, time);
    upsert.Run();
    LogEvent(time, entry, "suppressed", reasonName, source, evidence);
    if (!known) ++added;
  }
  Commit(transaction);
  return added;
}

// Entries not in the store are passed over without an event and not counted. The match is exact:
// removing an address leaves an entry for its whole domain in force.
std::size_t TSuppressionStore::Remove(const std::vector<std::string>& entries, std::string_view source) {
  const std::string time = Now();
  std::optional<TSqliteTransaction> transaction;
  Begin(transaction);
  TSqliteStatement remove(*db_, "DELETE FROM suppressions WHERE entry = ?1");
  std::size_t removed = 0;
  for (const std::string& entry : entries) {
    const std::optional<TSuppression> was = Find(entry);
    if (!was) continue;
    remove.Bind(1, entry);
    remove.Run();
    // Logs the reason the entry had, from the copy read before the row was deleted.
    LogEvent(time, entry, "removed", ReasonName(was->reason), source, {});
    ++removed;
  }
  Commit(transaction);
  return removed;
}

// Reads columns by position, so each SELECT that ends here must list entry, reason, source,
// first_time, last_time in this order. A reason word that ReasonNamed does not know is shown as
// Manual.
TSuppression TSuppressionStore::Row(const TSqliteStatement& statement) {
  return {statement.Text(0), ReasonNamed(statement.Text(1)).value_or(TSuppressionReason::Manual), statement.Text(2),
          statement.Text(3), statement.Text(4)};
}

std::optional<TSuppression> TSuppressionStore::Find(std::string_view entry) {
  TSqliteStatement& find =
      Cached(find_, "SELECT entry, reason, source, first_time, last_time FROM suppressions WHERE entry = ?1");
  find.Bind(1, entry);
  std::optional<TSuppression> found;
  if (find.Step()) found = Row(find);
  // Row has copied the texts by now. Without the reset the statement would stay in the middle of
  // its read, and SQLite would refuse the next Bind.
  find.Reset();
  return found;
}

// The snapshot lasts as long as the caller keeps the pointer. SQLite does not nest BEGIN and
// transactionDepth_ does not count this one, so methods that open a transaction cannot run until
// it is gone.
std::unique_ptr<TSqliteReadTransaction> TSuppressionStore::BeginReading() {
  return std::make_unique<TSqliteReadTransaction>(*db_);
}

std::optional<TSuppression> TSuppressionStore::Matching(std::string_view normalisedAddress) {
  if (std::optional<TSuppression> own = Find(normalisedAddress)) return own;
  const std::size_t at = normalisedAddress.rfind('@');
  // An entry that starts with '@' has been looked up whole already.
  if (at == std::string_view::npos || at == 0) return std::nullopt;
  return Find(normalisedAddress.substr(at));
}

// `each` is called while the query is still open and gets a row that lives only for that call, so
// it must copy what it keeps. The index on (reason, entry) serves both the filter and the order
// when a reason is given.
void TSuppressionStore::ForEach(std::optional<TSuppressionReason> reason,
                                const std::function<void(const TSuppression&)>& each) {
  TSqliteStatement list(*db_, reason ? "SELECT entry, reason, source, first_time, last_time FROM suppressions"
                                       " WHERE reason = ?1 ORDER BY entry"
                                     : "SELECT entry, reason, source, first_time, last_time FROM suppressions"
                                       " ORDER BY entry");
  if (reason) list.Bind(1, ReasonName(*reason));
  while (list.Step()) each(Row(list));
}

// For the next page the caller passes the last entry it got as `after`; the comparison is strict,
// so that entry does not come again. SQLite's lower() folds ASCII letters only.
std::vector<TSuppression> TSuppressionStore::Search(std::string_view text, std::string_view after, std::size_t limit) {
  // The primary key walks the entries in order from `after`; a page stops at `limit` matches.
  TSqliteStatement query(*db_, "SELECT entry, reason, source, first_time, last_time FROM suppressions"
                               " WHERE entry > ?1 AND instr(lower(entry), lower(?2)) > 0 ORDER BY entry LIMIT ?3");
  query.Bind(1, after).Bind(2, text).Bind(3, static_cast<std::int64_t>(limit));
  std::vector<TSuppression> page;
  while (query.Step()) page.push_back(Row(query));
  return page;
}

// Gives an address's events together with those of its whole domain, in the order they were
// written. For a domain, or a text without '@', both parameters are equal and each event still
// comes once.
std::vector<TSuppressionEvent> TSuppressionStore::Events(std::string_view entry) {
  TSqliteStatement query(*db_,
                         "SELECT time, entry, action, reason, source, message_id, status, diagnostic, campaign, line"
                         " FROM events WHERE entry = ?1 OR entry = ?2 ORDER BY id");
  const std::size_t at = entry.rfind('@');
  query.Bind(1, entry).Bind(2, at == std::string_view::npos ? entry : entry.substr(at));
  std::vector<TSuppressionEvent> events;
  while (query.Step())
    events.push_back({query.Text(0), query.Text(1), query.Text(2), query.Text(3), query.Text(4),
                      {query.Text(5), query.Text(6), query.Text(7), query.Integer(8), query.Integer(9)}});
  return events;
}

std::vector<unsigned char> TSuppressionStore::TagKey() {
  TSqliteStatement query(*db_, "SELECT key FROM tag_key WHERE id = 1");
  if (!query.Step()) throw ESuppressionStore(Format(SForeignStore, {path_, "it holds no bounce tag key"}));
  const std::string key = query.Text(0);
  return {key.begin(), key.end()};
}

// Opens its own transaction without asking Begin, as RecordSent does, so neither can be called
// from the work of InTransaction.
std::int64_t TSuppressionStore::StartCampaign(std::string_view description) {
  TSqliteTransaction transaction(*db_);
  TSqliteStatement insert(*db_, "INSERT INTO campaigns(started, description) VALUES (?1, ?2)");
  insert.Bind(1, Now()).Bind(2, description);
  insert.Run();
  // Read before any other insert on this connection could replace it.
  const std::int64_t id = db_->LastInsertId();
  transaction.Commit();
  return id;
}

void TSuppressionStore::RecordSent(const std::vector<TSentMail>& mails) {
  // Spares an empty batch the write lock.
  if (mails.empty()) return;
  TSqliteTransaction transaction(*db_);
  // A tag that is already recorded keeps its first row; the repeat is skipped without an error.
  TSqliteStatement& insert = Cached(recordSent_,
                                    "INSERT OR IGNORE INTO sent_mails(tag, message_id, campaign, line, recipients)"
                                    " VALUES (?1, ?2, ?3, ?4, ?5)");
  for (const TSentMail& mail : mails) {
    insert.Bind(1, mail.tag).Bind(2, mail.messageId).Bind(3, mail.campaign).Bind(4, mail.line).Bind(5, mail.recipients);
    insert.Run();
  }
  transaction.Commit();
}

TSentMail TSuppressionStore::SentRow(const TSqliteStatement& statement) {
  return {statement.Text(0), statement.Text(1), statement.Integer(2), statement.Integer(3), statement.Text(4)};
}

std::optional<TSentMail> TSuppressionStore::SentByTag(std::string_view tag) {
  TSqliteStatement query(*db_, "SELECT tag, message_id, campaign, line, recipients FROM sent_mails WHERE tag = ?1");
  query.Bind(1, tag);
  if (!query.Step()) return std::nullopt;
  return SentRow(query);
}

// The index on message_id is not unique: if several mails share an id, one of them is returned,
// with no order asked for.
std::optional<TSentMail> TSuppressionStore::SentByMessageId(std::string_view messageId) {
  TSqliteStatement query(*db_,
                         "SELECT tag, message_id, campaign, line, recipients FROM sent_mails WHERE message_id = ?1");
  query.Bind(1, messageId);
  if (!query.Step()) return std::nullopt;
  return SentRow(query);
}

// Fills `transaction` only at the outermost level. Commit goes by the same optional, so whoever
// opened the transaction is the one to commit it.
void TSuppressionStore::Begin(std::optional<TSqliteTransaction>& transaction) {
  if (transactionDepth_ == 0) transaction.emplace(*db_);
}

void TSuppressionStore::Commit(std::optional<TSqliteTransaction>& transaction) {
  if (transaction) transaction->Commit();
}

// Makes the store calls in `work` one unit. The depth rises after Begin, so this level opens the
// transaction and those inside it do not. If `work` throws, the depth is put back and the
// optional's destructor rolls back. In a nested call there is nothing to roll back: an outer
// `work` that catches the exception keeps the inner writes made so far.
void TSuppressionStore::InTransaction(const std::function<void()>& work) {
  std::optional<TSqliteTransaction> transaction;
  Begin(transaction);
  ++transactionDepth_;
  try {
    work();
  } catch (...) {
    --transactionDepth_;
    throw;
  }
  --transactionDepth_;
  Commit(transaction);
}

// True the first time a report is seen. It opens no transaction; called from InTransaction, the
// mark is kept only if the rest of the work is.
bool TSuppressionStore::MarkReportRead(std::string_view reportId) {
  TSqliteStatement insert(*db_, "INSERT OR IGNORE INTO read_reports(report_id, time) VALUES (?1, ?2)");
  insert.Bind(1, reportId).Bind(2, Now());
  insert.Run();
  // changes() tells of the connection's latest write: 1 for a new row, 0 when the id was there and
  // the insert was ignored.
  return db_->QueryInteger("SELECT changes()") == 1;
}

// Counts at most one soft bounce per entry and day, through the table's primary key: a second
// report for the same day returns false and logs nothing.
bool TSuppressionStore::CountSoftBounce(std::string_view entry, std::string_view day, std::string_view source,
                                        const TSuppressionEvidence& evidence) {
  std::optional<TSqliteTransaction> transaction;
  Begin(transaction);
  TSqliteStatement insert(*db_, "INSERT OR IGNORE INTO soft_bounces(entry, day, report_id) VALUES (?1, ?2, ?3)");
  insert.Bind(1, entry).Bind(2, day).Bind(3, evidence.messageId);
  insert.Run();
  // Read before LogEvent, whose own insert would make changes() 1.
  const bool counted = db_->QueryInteger("SELECT changes()") == 1;
  if (counted) LogEvent(Now(), entry, "soft-bounce", "soft-bounce", source, evidence);
  Commit(transaction);
  return counted;
}

// The table has one row for each entry and day, so counting rows counts days, `firstDay` included.
// Days are compared as text, so they need one fixed-width form with the year first.
std::int64_t TSuppressionStore::SoftBounceDays(std::string_view entry, std::string_view firstDay) {
  TSqliteStatement query(*db_, "SELECT count(*) FROM soft_bounces WHERE entry = ?1 AND day >= ?2");
  query.Bind(1, entry).Bind(2, firstDay);
  return query.Step() ? query.Integer(0) : 0;
}
