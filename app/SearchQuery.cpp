/*
 * Builds the page statement and the count statement from one shared filter list. Filter patterns
 * bind in list order, so placeholder numbers match the where clause; paging binds after them. A
 * failed prepare or bind ends list with no rows, and makes count return 0.
 */
#include "app/SearchQuery.h"

#include "store/db_command.h"
#include "store/db_reader.h"

void SearchQuery::whereContains(char const* column, std::string const& text) {
  filters_.push_back({column, "%" + text + "%"});
}

std::string SearchQuery::whereClause() const {
  std::string clause;
  for (auto const& f : filters_) {
    // Two filters give " where name like ? and url like ?"; none gives an empty clause.
    clause += clause.empty() ? " where " : " and ";
    clause += std::string(f.column) + " like ?";
  }
  return clause;
}

void SearchQuery::list(char const* columns, char const* orderBy, api::PageWindow const& page,
                       RowCallback const& row) {
  std::string sql = std::string("SELECT ") + columns + " FROM " + table_ + whereClause() + " order by " + orderBy;
  if (page.limited) sql += " limit ? offset ?";
  db_command cmd(db_);
  if (!cmd.commandText(sql.c_str())) return;
  int index = 0;
  for (auto const& f : filters_) {
    if (!cmd.bind(++index, f.pattern.c_str())) return;
  }
  // Limit and offset take the next two indexes, e.g. 3 and 4 after two filters.
  if (page.limited && (!cmd.bind(++index, page.limit) || !cmd.bind(++index, page.offset))) return;
  auto reader = cmd.excuteReader();
  while (reader->read()) row(*reader);
}

long SearchQuery::count() {
  std::string sql = std::string("SELECT count(*) FROM ") + table_ + whereClause();
  db_command cmd(db_);
  if (!cmd.commandText(sql.c_str())) return 0;
  int index = 0;
  for (auto const& f : filters_) {
    if (!cmd.bind(++index, f.pattern.c_str())) return 0;
  }
  auto reader = cmd.excuteReader();
  return reader->read() ? reader->getIntValue(0) : 0;
}
