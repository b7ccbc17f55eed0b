#pragma once
#include <string>
#include <string_view>

// The list reply body of the search and monitor endpoints:
// {"data":[rows],"message": "ok" ,"code": 0 ,"count": N}.
class ListReply {
 public:
  // Starts a row object; fields follow with text() and raw().
  ListReply& beginRow();
  // Literal JSON text of the row, written as it stands.
  ListReply& raw(std::string_view json);
  // A stored text as the contents of a JSON string.
  ListReply& text(std::string_view value);
  ListReply& number(long value);

  std::string body(long count) const;

 private:
  std::string rows_;
  bool empty_ = true;
};
