/*
 * Helpers for case-insensitive comparison, trimming, splitting and strict number parsing. The
 * splitters and trim return views into the caller's text, so those views stay valid only while
 * that text lives. Lowering and case-insensitive comparison share one helper that casts to
 * unsigned char before calling tolower.
 */
#include "media/TextUtil.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace media {

namespace {
char lowerChar(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
}  // namespace

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lowerChar(a[i]) != lowerChar(b[i])) return false;
  return true;
}

bool startsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equalsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

std::string toLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lowerChar(c);
  return out;
}

std::string toUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

// Always returns at least one piece: "" gives [""], and "a;;b" gives ["a", "", "b"].
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      parts.push_back(trim(text.substr(start)));
      return parts;
    }
    parts.push_back(trim(text.substr(start, end - start)));
    start = end + 1;
  }
}

// A backslash inside quotes skips the next character, so an escaped quote does not end the quoted
// part. For example, a="x,y",b split on ',' gives a="x,y" and b.
std::vector<std::string_view> splitOutsideQuotes(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  bool quoted = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (quoted && text[i] == '\\') {
      ++i;  // escaped character inside quotes
      continue;
    }
    if (text[i] == '"') quoted = !quoted;
    if (text[i] == separator && !quoted) {
      parts.push_back(trim(text.substr(start, i - start)));
      start = i + 1;
    }
  }
  parts.push_back(trim(text.substr(start)));
  return parts;
}

// Escapes inside the quotes are left as they are.
std::string_view unquote(std::string_view text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return text.substr(1, text.size() - 2);
  return text;
}

std::optional<std::uint64_t> parseUnsigned(std::string_view text, std::uint64_t max) {
  // UINT64_MAX has 20 digits, so longer input is refused up front, even when it is only leading
  // zeros.
  if (text.empty() || text.size() > 20) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // This check before each step keeps value*10+digit within max. With max 255, "255" passes (25
    // is not above 250/10) but "256" fails (25 is above 249/10).
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<double> parseDecimal(std::string_view text) {
  // Digits with at most one point; no exponent, sign or spaces.
  if (text.empty() || text.size() > 64) return std::nullopt;
  bool point = false, digit = false;
  for (char c : text) {
    if (c == '.') {
      if (point) return std::nullopt;
      point = true;
    } else if (c >= '0' && c <= '9') {
      digit = true;
    } else {
      return std::nullopt;
    }
  }
  // A lone "." has no digit and fails; "1." and ".5" pass.
  if (!digit) return std::nullopt;
  // strtod needs a terminated string, and the view may not be one.
  std::string copy(text);
  double value = std::strtod(copy.c_str(), nullptr);
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

// Compares character by character after lowering, so "Abc" and "abc" are equivalent keys.
bool CaseInsensitiveLess::operator()(std::string const& a, std::string const& b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return lowerChar(x) < lowerChar(y); });
}

std::optional<std::uint32_t> parseHex32(std::string_view text) {
  // At most eight digits, so the shifts below never drop bits; "00ff" gives 255.
  if (text.empty() || text.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return std::nullopt;
    value = (value << 4) | static_cast<std::uint32_t>(digit);
  }
  return value;
}

}  // namespace media
