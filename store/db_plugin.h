#pragma once
struct sqlite3;
class db_plugin {
 public:
  db_plugin();
  ~db_plugin();
  int open(char const* path);
  void close();
  sqlite3* handle() { return db_; }
 private:
  sqlite3* db_ = nullptr;
};
