#pragma once
// The little of SQLite the store needs, each handle with an owner: a database connection, a
// prepared statement (reset when its owner goes, so a cached one can be used again) and a
// transaction that rolls back unless committed.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Exception.h"

struct sqlite3;
struct sqlite3_stmt;

// A failure of the database; `Code` is SQLite's primary result code.
class ESqliteError : public Exception {
public:
  ESqliteError(std::string message, int code) : Exception(std::move(message)), code_(code) {}
  int Code() const { return code_; }

private:
  int code_;
};

inline constexpr std::string_view SDatabaseDamaged =
    "The file %s is damaged or is no SQLite database (%s); it was left as it is";
inline constexpr std::string_view SDatabaseBusy =
    "The file %s was held by another program for longer than %s ms; try again when it is done";

class TSqliteStatement;

class TSqliteDatabase {
public:
  enum class Open { Existing, Create };
  // Opens the file at `path` (made only with Create); waits up to `busyWaitMilliseconds` for another
  // writer. Every failure of a damaged file or a wait that ran out says which file (SDatabaseDamaged,
  // SDatabaseBusy).
  TSqliteDatabase(const std::string& path, Open open, int busyWaitMilliseconds);
  ~TSqliteDatabase();
  TSqliteDatabase(const TSqliteDatabase&) = delete;
  TSqliteDatabase& operator=(const TSqliteDatabase&) = delete;

  // Runs statements without results ("PRAGMA ...; CREATE ...").
  void Execute(std::string_view sql);
  // The first column of the first row of a query, as an integer (0 for none).
  std::int64_t QueryInteger(std::string_view sql);
  std::int64_t LastInsertId() const;

  sqlite3* Handle() const { return db_; }
  [[noreturn]] void Raise(int code) const;

private:
  std::string path_;
  int busyWait_;
  sqlite3* db_ = nullptr;
};

class TSqliteStatement {
public:
  TSqliteStatement(TSqliteDatabase& db, std::string_view sql);
  ~TSqliteStatement();
  TSqliteStatement(const TSqliteStatement&) = delete;
  TSqliteStatement& operator=(const TSqliteStatement&) = delete;

  // Parameters count from 1, as SQLite's do; the text is copied.
  TSqliteStatement& Bind(int index, std::string_view text);
  TSqliteStatement& Bind(int index, std::int64_t value);
  TSqliteStatement& BindNull(int index);
  // Steps once: true while a row is there.
  bool Step();
  // Steps to the end of a statement without rows.
  void Run();
  // Ready to run again with new parameters.
  void Reset();

  std::string Text(int column) const;
  std::int64_t Integer(int column) const;
  bool IsNull(int column) const;

private:
  TSqliteDatabase& db_;
  sqlite3_stmt* statement_ = nullptr;
};

// A read transaction (BEGIN, then the first read takes its snapshot), ended when it goes: the
// statements run in it read one snapshot and skip the locking each would do on its own.
class TSqliteReadTransaction {
public:
  explicit TSqliteReadTransaction(TSqliteDatabase& db);
  ~TSqliteReadTransaction();
  TSqliteReadTransaction(const TSqliteReadTransaction&) = delete;
  TSqliteReadTransaction& operator=(const TSqliteReadTransaction&) = delete;

private:
  TSqliteDatabase& db_;
};

// BEGIN IMMEDIATE (the write lock taken at once, so two writers never deadlock on an upgrade);
// rolled back when it goes uncommitted.
class TSqliteTransaction {
public:
  explicit TSqliteTransaction(TSqliteDatabase& db);
  ~TSqliteTransaction();
  TSqliteTransaction(const TSqliteTransaction&) = delete;
  TSqliteTransaction& operator=(const TSqliteTransaction&) = delete;
  void Commit();

private:
  TSqliteDatabase& db_;
  bool open_ = true;
};
