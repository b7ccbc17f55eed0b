/*
 * Collects the row objects of a list reply in one JSON string; beginRow adds the comma between
 * rows, text escapes stored values, and body wraps the rows with the caller's count.
 */
#include "app/ListReply.h"

#include "web/HttpReply.h"

ListReply& ListReply::beginRow() {
  // The first row gets no leading comma.
  if (!empty_) rows_ += ',';
  empty_ = false;
  return *this;
}

ListReply& ListReply::raw(std::string_view json) {
  rows_ += json;
  return *this;
}

ListReply& ListReply::text(std::string_view value) {
  rows_ += jsonEscape(value);
  return *this;
}

ListReply& ListReply::number(long value) {
  rows_ += std::to_string(value);
  return *this;
}

std::string ListReply::body(long count) const {
  // count is printed as given; it need not equal the number of rows.
  return "{\"data\":[" + rows_ + "],\"message\": \"ok\" ,\"code\": 0 ,\"count\": " + std::to_string(count) + "}";
}
