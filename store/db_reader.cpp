/*
 * Steps a statement it does not own; with a null statement there are no rows, texts read "" and
 * numbers 0.
 */
#include "store/db_reader.h"

#include <sqlite3.h>

int db_reader::read() { return stmt_ && sqlite3_step(stmt_) == SQLITE_ROW ? 1 : 0; }

char const* db_reader::getStringValue(int column) {
  auto text = stmt_ ? sqlite3_column_text(stmt_, column) : nullptr;
  return text ? reinterpret_cast<char const*>(text) : "";
}

int db_reader::getIntValue(int column) { return stmt_ ? sqlite3_column_int(stmt_, column) : 0; }
