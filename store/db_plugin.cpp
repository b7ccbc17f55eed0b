/*
 * Owns one SQLite connection, opened in serialized mode and closed on destruction.
 */
#include "store/db_plugin.h"

#include <sqlite3.h>

db_plugin::~db_plugin() { close(); }

int db_plugin::open(char const* path, char const* const* schemaSteps) {
  if (db_) return 1;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
  // SQLite may allocate a handle even when opening fails, so it is closed here.
  if (sqlite3_open_v2(path, &db_, flags, nullptr) != SQLITE_OK) {
    sqlite3_close(db_);
    db_ = nullptr;
    return 0;
  }
  for (auto step = schemaSteps; step && *step; ++step) sqlite3_exec(db_, *step, nullptr, nullptr, nullptr);
  return 1;
}

void db_plugin::close() {
  if (!db_) return;
  sqlite3_close_v2(db_);
  db_ = nullptr;
}
