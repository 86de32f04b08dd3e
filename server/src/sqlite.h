#pragma once
// A thin RAII layer over SQLite. Every value reaches SQL through bound parameters; statements
// are prepared once and kept. Not thread-safe: the store serialises access.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

struct sqlite3;
struct sqlite3_stmt;

namespace tamsell::server::sqlite {

using Value = std::variant<std::nullptr_t, std::int64_t, std::string_view>;

class Statement {
 public:
  explicit Statement(sqlite3_stmt* stmt, sqlite3* db) : stmt_(stmt), db_(db) {}
  // Resetting when done ends the statement's read snapshot, so WAL checkpoints can proceed.
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement& bind(int index, Value value);
  bool step();  // true while a row is ready
  std::string text(int column) const;
  std::int64_t integer(int column) const;
  bool is_null(int column) const;

 private:
  sqlite3_stmt* stmt_;
  sqlite3* db_;
};

class Database {
 public:
  static std::unique_ptr<Database> open(const std::string& path);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  void exec(const std::string& sql);
  // A reset statement from the cache, ready for binding. Valid until the next prepare of the
  // same text.
  Statement prepare(const std::string& sql);
  // Runs `sql` with `params` and returns the number of changed rows.
  int run(const std::string& sql, std::initializer_list<Value> params);
  int user_version();
  void set_user_version(int version);
  // Checkpoints only when asked (checkpoint()), never inside a commit.
  void disable_automatic_checkpoints();
  // Copies what it can of the write-ahead log into the database without waiting for or
  // blocking writers; returns the frames in the log and how many of them are now copied.
  struct CheckpointResult {
    int log_frames = 0;
    int copied_frames = 0;
  };
  CheckpointResult checkpoint();

 private:
  explicit Database(sqlite3* db) : db_(db) {}
  sqlite3* db_;
  std::map<std::string, sqlite3_stmt*, std::less<>> cache_;
};

// BEGIN IMMEDIATE ... COMMIT, rolled back when left by an exception.
class Transaction {
 public:
  explicit Transaction(Database& db);
  ~Transaction();
  void commit();

 private:
  Database& db_;
  bool done_ = false;
};

}  // namespace tamsell::server::sqlite
