#include "store/db_plugin.h"
#include <sqlite3.h>
db_plugin::db_plugin() = default;
db_plugin::~db_plugin() { close(); }
int db_plugin::open(char const*) { return 0; }
void db_plugin::close() {}
