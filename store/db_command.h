#pragma once
#include <memory>

struct sqlite3_stmt;
class db_plugin;
class db_reader;

// One prepared statement of a connection. Results: 1 success, 0 failure.
class db_command {
 public:
  explicit db_command(db_plugin* db) : db_(db) {}
  ~db_command();
  db_command(db_command const&) = delete;
  db_command& operator=(db_command const&) = delete;

  int commandText(char const* sql);
  int bind(int index, char const* text);  // copied at once
  int bind(int index, int value);
  int excuteNonQuery();  // 1 when the statement ran to its end
  std::unique_ptr<db_reader> excuteReader();
  void close();

 private:
  sqlite3_stmt* stmt_ = nullptr;
  db_plugin* db_;
};
