/*
 * Wraps one prepared SQLite statement that it owns. commandText prepares it, bind fills the ?
 * parameters by 1-based index, then excuteNonQuery or excuteReader runs it, and close or the
 * destructor finalizes it.
 */
#include "store/db_command.h"

#include <sqlite3.h>

#include "store/db_plugin.h"
#include "store/db_reader.h"

db_command::~db_command() { close(); }

int db_command::commandText(char const* sql) {
  close();
  // sqlite3_finalize on null does nothing. Empty or comment-only SQL prepares to a null statement,
  // which the final check reports as 0.
  if (!db_ || sqlite3_prepare_v2(db_->handle(), sql, -1, &stmt_, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    return 0;
  }
  return stmt_ ? 1 : 0;
}

int db_command::bind(int index, char const* text) {
  if (!stmt_ || !text) return 0;
  return sqlite3_bind_text(stmt_, index, text, -1, SQLITE_TRANSIENT) == SQLITE_OK ? 1 : 0;
}

int db_command::bind(int index, int value) {
  if (!stmt_) return 0;
  return sqlite3_bind_int(stmt_, index, value) == SQLITE_OK ? 1 : 0;
}

int db_command::excuteNonQuery() {
  if (!stmt_) return 0;
  int rc = sqlite3_step(stmt_);
  // A SELECT that yields a row stops at SQLITE_ROW and so reports 0.
  return (rc == SQLITE_DONE || rc == SQLITE_OK) ? 1 : 0;
}

std::unique_ptr<db_reader> db_command::excuteReader() { return std::make_unique<db_reader>(stmt_); }

void db_command::close() {
  if (!stmt_) return;
  sqlite3_finalize(stmt_);
  stmt_ = nullptr;
}
