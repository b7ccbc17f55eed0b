#pragma once

struct sqlite3_stmt;

// Steps through the rows of a command's statement; lives no longer than it.
class db_reader {
 public:
  explicit db_reader(sqlite3_stmt* stmt) : stmt_(stmt) {}

  int read();  // 1 when a row was produced
  char const* getStringValue(int column);  // "" for NULL, valid until the next read
  int getIntValue(int column);

 private:
  sqlite3_stmt* stmt_;
};
