/*
 * Header lookup scans the headers in arrival order, comparing names of equal length without regard
 * to letter case, so the first match wins.
 */
#include "web/HttpRequest.h"

#include <strings.h>

std::string const* HttpRequest::header(std::string_view name) const {
  for (auto const& [key, value] : headers) {
    if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0) return &value;
  }
  return nullptr;
}
