/*
 * Implements the request-text helpers: form-variable lookup that decodes into a caller's buffer,
 * sub-values of header fields, hexadecimal and decimal parsing, and percent-decoding of paths. The
 * small helpers in the anonymous namespace work on ASCII bytes only and do not depend on the
 * locale.
 */
#include "web/HttpVars.h"

#include <climits>
#include <cstring>

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Form-decodes `value` into buf (size > 0); always terminates.
int formDecode(std::string_view value, char* buf, std::size_t size) {
  std::size_t out = 0;
  std::size_t i = 0;
  int result = 0;
  while (i < value.size()) {
    // One byte is kept for the terminator, so with size 4 "abc" decodes fully, while "abcd" stops
    // at "abc" with HTTP_VAR_TOO_LONG.
    if (out + 1 >= size) {
      result = HTTP_VAR_TOO_LONG;
      break;
    }
    char c = value[i];
    if (c == '%') {
      // A '%' needs two more characters that are both hex digits, decoded as hi * 16 + lo, so
      // "%41" gives byte 65; "%4" at the end or "%zz" gives HTTP_VAR_BAD_ESCAPE with the bytes
      // decoded so far left in buf.
      int hi = i + 2 < value.size() ? hexValue(value[i + 1]) : -1;
      int lo = hi >= 0 ? hexValue(value[i + 2]) : -1;
      if (lo < 0) {
        result = HTTP_VAR_BAD_ESCAPE;
        break;
      }
      buf[out++] = static_cast<char>(hi * 16 + lo);
      i += 3;
    } else {
      buf[out++] = c == '+' ? ' ' : c;
      ++i;
    }
  }
  buf[out] = '\0';
  return result < 0 ? result : static_cast<int>(out);
}

}  // namespace

int getHttpVar(std::string_view source, char const* name, char* buf, std::size_t size) {
  if (buf == nullptr || size == 0) return HTTP_VAR_NO_BUFFER;
  buf[0] = '\0';
  if (name == nullptr) return HTTP_VAR_ABSENT;
  std::string_view wanted(name);
  std::size_t start = 0;
  // The <= lets a final empty segment be examined, as for an empty source or one ending in '&';
  // start passes the size only after the last pair.
  while (start <= source.size()) {
    std::size_t end = source.find('&', start);
    if (end == std::string_view::npos) end = source.size();
    std::string_view pair = source.substr(start, end - start);
    std::size_t eq = pair.find('=');
    // A pair without '=' never matches, even when its text equals the name; with "a=1&A=2" the
    // name "a" yields "1".
    if (eq != std::string_view::npos && equalsNoCase(pair.substr(0, eq), wanted)) {
      return formDecode(pair.substr(eq + 1), buf, size);
    }
    start = end + 1;
  }
  return HTTP_VAR_ABSENT;
}

std::string headerSubValue(std::string_view header, std::string_view name) {
  if (name.empty()) return {};
  // The bound leaves room for the '=' after the name; a match must start the header or follow a
  // space, comma or semicolon, so "sid" is not found inside "xsid=1".
  for (std::size_t pos = 0; pos + name.size() < header.size(); ++pos) {
    bool atStart = pos == 0 || header[pos - 1] == ' ' || header[pos - 1] == ',' || header[pos - 1] == ';';
    if (!atStart || header[pos + name.size()] != '=' || header.compare(pos, name.size(), name) != 0) continue;
    std::size_t i = pos + name.size() + 1;
    std::string value;
    if (i < header.size() && (header[i] == '"' || header[i] == '\'')) {
      char quote = header[i++];
      while (i < header.size() && header[i] != quote) {
        // Only a backslash before the same quote is dropped; other backslashes stay, and a quote
        // never closed runs to the end of the header.
        if (header[i] == '\\' && i + 1 < header.size() && header[i + 1] == quote) ++i;
        value += header[i++];
      }
    } else {
      while (i < header.size() && header[i] != ' ' && header[i] != ',' && header[i] != ';') value += header[i++];
    }
    return value;
  }
  return {};
}

std::uint64_t parseHex64(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  // The prefix counts only when a hex digit follows it, so "0x" and "0xg" both parse as 0 from
  // their leading '0'.
  bool prefix = i + 2 < text.size() && text[i] == '0' && lower(text[i + 1]) == 'x' && hexValue(text[i + 2]) >= 0;
  if (prefix) {
    i += 2;
  }
  std::uint64_t value = 0;
  for (; i < text.size(); ++i) {
    int digit = hexValue(text[i]);
    if (digit < 0) break;
    // A value of 2^60 or more would lose bits on the next shift, so the whole result becomes 0;
    // sixteen significant digits fit, a seventeenth gives 0.
    if (value > (UINT64_MAX >> 4)) return 0;
    value = (value << 4) | static_cast<std::uint64_t>(digit);
  }
  return value;
}

long parseDecimal(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  unsigned long magnitude = 0;
  // A negative number may reach LONG_MAX + 1 in magnitude, the size of LONG_MIN in two's
  // complement.
  unsigned long const limit = negative ? static_cast<unsigned long>(LONG_MAX) + 1 : LONG_MAX;
  bool overflow = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    unsigned long digit = static_cast<unsigned long>(text[i] - '0');
    // Checking before the multiply keeps magnitude * 10 + digit within limit; after an overflow
    // the remaining digits are only skipped.
    if (magnitude > (limit - digit) / 10) {
      overflow = true;
      continue;
    }
    magnitude = magnitude * 10 + digit;
  }
  if (overflow) return negative ? LONG_MIN : LONG_MAX;
  // The magnitude LONG_MAX + 1 cannot be negated as a long, so it maps straight to LONG_MIN.
  if (negative) return magnitude == limit ? LONG_MIN : -static_cast<long>(magnitude);
  return static_cast<long>(magnitude);
}

bool percentDecodePath(std::string_view in, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out += in[i];
      continue;
    }
    int hi = i + 2 < in.size() ? hexValue(in[i + 1]) : -1;
    int lo = hi >= 0 ? hexValue(in[i + 2]) : -1;
    // Unlike form decoding, '+' stays as it is, and decoded bytes may be '/' or NUL, which callers
    // must check themselves.
    if (lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}
