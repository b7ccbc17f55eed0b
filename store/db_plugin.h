#pragma once

struct sqlite3;

// One SQLite connection in serialized threading mode. Opening runs the
// schema steps of the data store.
class db_plugin {
 public:
  db_plugin() = default;
  ~db_plugin();
  db_plugin(db_plugin const&) = delete;
  db_plugin& operator=(db_plugin const&) = delete;

  // schemaSteps: statements run once after the file opened, results ignored.
  int open(char const* path, char const* const* schemaSteps = nullptr);
  void close();
  sqlite3* handle() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};
