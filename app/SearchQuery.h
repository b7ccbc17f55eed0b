#pragma once
#include <functional>
#include <string>
#include <vector>

#include "app/ApiRequest.h"

class db_plugin;
class db_reader;

// The two statements of a search over one table: the list of one page and
// the count of all matching rows, with the same "contains" filters. Table,
// column and order texts are fixed by the caller; filter texts and paging
// are bound as parameters, so a request never changes a statement's text.
class SearchQuery {
 public:
  using RowCallback = std::function<void(db_reader& row)>;

  SearchQuery(db_plugin* db, char const* table) : db_(db), table_(table) {}

  // Keeps only rows whose `column` matches LIKE "%text%": any letter case
  // for ASCII, "%" and "_" in the text act as wildcards.
  void whereContains(char const* column, std::string const& text);

  // Calls `row` for each listed row; nothing when the statement fails.
  void list(char const* columns, char const* orderBy, api::PageWindow const& page, RowCallback const& row);
  // The number of matching rows, paging ignored; 0 when the statement fails.
  long count();

 private:
  struct Filter {
    char const* column;
    std::string pattern;
  };

  std::string whereClause() const;

  db_plugin* db_;
  char const* table_;
  std::vector<Filter> filters_;
};
