/*
 * Turns raw form lookups from getHttpVar into the values the API handlers use: checked text,
 * decimals cut to a length, a window of rows for paging, comma-split name lists and a case-blind
 * scheme test. No function keeps state; each works only on its arguments and caller-owned buffers.
 */
#include "app/ApiRequest.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <strings.h>

#include "web/HttpVars.h"

namespace api {

bool readVar(std::string_view source, char const* name, char* buf, std::size_t size) {
  int length = getHttpVar(source, name, buf, size);
  // Comparing strlen with the reported length catches a decoded NUL, which would shorten the C
  // string the handlers see.
  if (length > 0 && std::strlen(buf) == static_cast<std::size_t>(length)) return true;
  if (size > 0) buf[0] = '\0';
  return false;
}

long readDecimal(std::string_view source, char const* name, std::size_t maxChars) {
  std::string buf(maxChars + 1, '\0');
  int length = getHttpVar(source, name, buf.data(), buf.size());
  // A longer value is cut to its first maxChars characters, which still count.
  if (length < 0 && length != HTTP_VAR_TOO_LONG) return 0;
  return parseDecimal(buf.c_str());
}

bool PageWindow::contains(std::size_t index) const {
  if (!limited) return true;
  auto first = static_cast<std::size_t>(offset);
  // Subtracting first instead of adding limit keeps the test free of overflow; with offset 20 and
  // limit 10, index 25 gives 5 (inside) and index 30 gives 10 (outside).
  return index >= first && index - first < static_cast<std::size_t>(limit);
}

PageWindow pageWindow(long page, long limit) {
  PageWindow window;
  if (limit <= 0) return window;
  if (page < 1) page = 1;
  if (page > INT_MAX) page = INT_MAX;
  if (limit > INT_MAX) limit = INT_MAX;
  // Done in 64 bits: even (INT_MAX - 1) * INT_MAX fits, so the clamp below sees the true value;
  // page 3 with limit 10 gives offset 20.
  std::int64_t offset = (static_cast<std::int64_t>(page) - 1) * static_cast<std::int64_t>(limit);
  window.limited = true;
  window.offset = offset > INT_MAX ? INT_MAX : static_cast<int>(offset);
  window.limit = static_cast<int>(limit);
  return window;
}

std::vector<std::string> splitNames(std::string_view list) {
  std::vector<std::string> names;
  std::size_t start = 0;
  // The `<=` lets the last piece after the final comma be read; "a,,b," yields "a" and "b", and an
  // empty list yields nothing.
  while (start <= list.size()) {
    std::size_t end = list.find(',', start);
    if (end == std::string_view::npos) end = list.size();
    if (end > start) names.emplace_back(list.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

bool hasScheme(std::string_view text, std::string_view scheme) {
  return text.size() > scheme.size() && strncasecmp(text.data(), scheme.data(), scheme.size()) == 0;
}

}  // namespace api
