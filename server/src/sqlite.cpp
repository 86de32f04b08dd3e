#include "sqlite.h"

#include <sqlite3.h>

#include <stdexcept>

namespace tamsell::server::sqlite {

namespace {
[[noreturn]] void fail(sqlite3* db, const std::string& what) {
  throw std::runtime_error("SQLite: " + what + ": " + (db ? sqlite3_errmsg(db) : "no connection"));
}
}  // namespace

Statement::~Statement() { sqlite3_reset(stmt_); }

Statement& Statement::bind(int index, Value value) {
  int rc = SQLITE_OK;
  if (std::holds_alternative<std::nullptr_t>(value)) {
    rc = sqlite3_bind_null(stmt_, index);
  } else if (auto* number = std::get_if<std::int64_t>(&value)) {
    rc = sqlite3_bind_int64(stmt_, index, *number);
  } else {
    const auto text = std::get<std::string_view>(value);
    rc = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  }
  if (rc != SQLITE_OK) fail(db_, "bind");
  return *this;
}

bool Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail(db_, "step");
}

std::string Statement::text(int column) const {
  const auto* data = sqlite3_column_text(stmt_, column);
  if (data == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(data),
                     static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

bool Statement::is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::unique_ptr<Database> Database::open(const std::string& path) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  std::unique_ptr<Database> db(new Database(raw));
  if (rc != SQLITE_OK) fail(raw, "open " + path);
  // Another process (invite-owner beside a running service) may hold the write lock briefly.
  sqlite3_busy_timeout(raw, 5000);
  db->exec("PRAGMA journal_mode=WAL");
  // NORMAL in WAL mode loses nothing when the process dies; only a power cut may cost the
  // last commits.
  db->exec("PRAGMA synchronous=NORMAL");
  db->exec("PRAGMA foreign_keys=ON");
  return db;
}

Database::~Database() {
  for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
  sqlite3_close_v2(db_);
}

void Database::exec(const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : "unknown error";
    sqlite3_free(message);
    throw std::runtime_error("SQLite: " + text);
  }
}

Statement Database::prepare(const std::string& sql) {
  auto found = cache_.find(sql);
  if (found == cache_.end()) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                           nullptr) != SQLITE_OK)
      fail(db_, "prepare");
    found = cache_.emplace(sql, stmt).first;
  }
  sqlite3_reset(found->second);
  sqlite3_clear_bindings(found->second);
  return Statement(found->second, db_);
}

int Database::run(const std::string& sql, std::initializer_list<Value> params) {
  Statement stmt = prepare(sql);
  int index = 1;
  for (const Value& value : params) stmt.bind(index++, value);
  while (stmt.step()) {
  }
  return sqlite3_changes(db_);
}

int Database::user_version() {
  Statement stmt = prepare("PRAGMA user_version");
  stmt.step();
  return static_cast<int>(stmt.integer(0));
}

void Database::set_user_version(int version) {
  // PRAGMA takes no parameters; the value is our own integer.
  exec("PRAGMA user_version=" + std::to_string(version));
}

void Database::disable_automatic_checkpoints() { exec("PRAGMA wal_autocheckpoint=0"); }

Database::CheckpointResult Database::checkpoint() {
  CheckpointResult result;
  if (sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, &result.log_frames,
                                &result.copied_frames) != SQLITE_OK)
    fail(db_, "checkpoint");
  return result;
}

Transaction::Transaction(Database& db) : db_(db) { db_.exec("BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
  if (!done_) {
    try {
      db_.exec("ROLLBACK");
    } catch (...) {
      // Nothing more can be done here; the connection stays usable for the next statement.
    }
  }
}

void Transaction::commit() {
  db_.exec("COMMIT");
  done_ = true;
}

}  // namespace tamsell::server::sqlite
