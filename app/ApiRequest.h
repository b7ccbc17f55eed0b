#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Reading the form variables of the management API and turning them into
// what the handlers use. Pure functions over request texts.
namespace api {

// True when `name` holds a value of 1 to size - 1 bytes after decoding; the
// value is then in buf. Longer values, bad escapes and values with an
// embedded NUL count as absent (buf is then emptied).
bool readVar(std::string_view source, char const* name, char* buf, std::size_t size);

// A decimal variable parsed from its first `maxChars` characters; 0 when
// absent or without digits.
long readDecimal(std::string_view source, char const* name, std::size_t maxChars);

// The rows a page shows: all of them, or `limit` rows after `offset`.
struct PageWindow {
  bool limited = false;
  int offset = 0;
  int limit = 0;

  // Whether the row numbered `index` (from 0) falls inside the window.
  bool contains(std::size_t index) const;
};

// A limit of 0 or below lists everything; a page below 1 counts as page 1.
// An offset beyond the 32-bit range is clamped to its largest value.
PageWindow pageWindow(long page, long limit);

// The non-empty pieces of a comma-separated list, each unchanged.
std::vector<std::string> splitNames(std::string_view list);

// True when `text` begins with `scheme` in any letter case and is longer
// than it.
bool hasScheme(std::string_view text, std::string_view scheme);

}  // namespace api
