/*
 * Wraps SQLite's C interface so that its result codes become ESqliteError and its handles are
 * released by destructors. A TSqliteDatabase owns the connection; statements and transactions keep
 * a reference to it, so it has to outlive them. A statement is prepared once and then goes round
 * through Bind, Step or Run, and Reset, with its columns read between steps. Failures after
 * opening go through Raise, which words them from the connection's last message.
 */
#include "app/suppression/SqliteDatabase.h"

#include <sqlite3.h>

#include "platform/PlatformMessages.h"

TSqliteDatabase::TSqliteDatabase(const std::string& path, Open open, int busyWaitMilliseconds)
    : path_(path), busyWait_(busyWaitMilliseconds) {
  // NOMUTEX leaves the connection without SQLite's own locking, so no two threads may use it at
  // the same time.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (open == Open::Create ? SQLITE_OPEN_CREATE : 0);
  const int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open can still give a handle: its message is copied before the close frees it.
    // Without a handle the code's general text serves, and closing null does nothing.
    ESqliteError failure(db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc), rc);
    sqlite3_close(db_);
    throw failure;
  }
  sqlite3_extended_result_codes(db_, 0);
  sqlite3_busy_timeout(db_, busyWaitMilliseconds);
}

// sqlite3_close refuses while a prepared statement is left, so the statements have to go first.
TSqliteDatabase::~TSqliteDatabase() { sqlite3_close(db_); }

void TSqliteDatabase::Raise(int code) const {
  // The low byte is the primary code: 517 (SQLITE_BUSY_SNAPSHOT) & 0xFF is 5, SQLITE_BUSY.
  const int primary = code & 0xFF;
  const std::string text = sqlite3_errmsg(db_);
  if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB)
    throw ESqliteError(Format(SDatabaseDamaged, {path_, text}), primary);
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
    throw ESqliteError(Format(SDatabaseBusy, {path_, std::to_string(busyWait_)}), primary);
  throw ESqliteError(path_ + ": " + text, primary);
}

void TSqliteDatabase::Execute(std::string_view sql) {
  const std::string text(sql);
  const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) Raise(rc);
}

std::int64_t TSqliteDatabase::QueryInteger(std::string_view sql) {
  TSqliteStatement statement(*this, sql);
  return statement.Step() ? statement.Integer(0) : 0;
}

std::int64_t TSqliteDatabase::LastInsertId() const { return sqlite3_last_insert_rowid(db_); }

TSqliteStatement::TSqliteStatement(TSqliteDatabase& db, std::string_view sql) : db_(db) {
  const int rc = sqlite3_prepare_v3(db.Handle(), sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                    &statement_, nullptr);
  if (rc != SQLITE_OK) db.Raise(rc);
}

TSqliteStatement::~TSqliteStatement() { sqlite3_finalize(statement_); }

TSqliteStatement& TSqliteStatement::Bind(int index, std::string_view text) {
  const int rc = sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) db_.Raise(rc);
  return *this;
}

TSqliteStatement& TSqliteStatement::Bind(int index, std::int64_t value) {
  const int rc = sqlite3_bind_int64(statement_, index, value);
  if (rc != SQLITE_OK) db_.Raise(rc);
  return *this;
}

TSqliteStatement& TSqliteStatement::BindNull(int index) {
  const int rc = sqlite3_bind_null(statement_, index);
  if (rc != SQLITE_OK) db_.Raise(rc);
  return *this;
}

bool TSqliteStatement::Step() {
  const int rc = sqlite3_step(statement_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Ends the failed run, so that a cached statement can be used again.
  sqlite3_reset(statement_);
  db_.Raise(rc);
}

void TSqliteStatement::Run() {
  while (Step()) {
  }
  Reset();
}

void TSqliteStatement::Reset() {
  sqlite3_reset(statement_);
  // Cleared parameters are NULL, so one forgotten in the next round does not carry over the last
  // value.
  sqlite3_clear_bindings(statement_);
}

std::string TSqliteStatement::Text(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
  // The length is asked for after the text, since fetching the text may convert the value; going
  // by it keeps zero bytes inside the value. NULL gives an empty string.
  return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column))) : std::string();
}

std::int64_t TSqliteStatement::Integer(int column) const { return sqlite3_column_int64(statement_, column); }

bool TSqliteStatement::IsNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }

TSqliteReadTransaction::TSqliteReadTransaction(TSqliteDatabase& db) : db_(db) { db_.Execute("BEGIN"); }

TSqliteReadTransaction::~TSqliteReadTransaction() {
  try {
    db_.Execute("COMMIT");
  } catch (const ESqliteError&) {
    // Nothing was written in it; a failed statement may have ended it already.
  }
}

TSqliteTransaction::TSqliteTransaction(TSqliteDatabase& db) : db_(db) { db_.Execute("BEGIN IMMEDIATE"); }

TSqliteTransaction::~TSqliteTransaction() {
  if (!open_) return;
  try {
    db_.Execute("ROLLBACK");
  } catch (const ESqliteError&) {
    // A failed statement may have ended the transaction already; nothing of it was kept.
  }
}

void TSqliteTransaction::Commit() {
  // If this throws, open_ stays true and the destructor rolls back.
  db_.Execute("COMMIT");
  open_ = false;
}
