/*
 * Parses and writes Range values. parse drops any ";..." suffix, splits the unit from the range at
 * "=" and the range at its first "-". It then reads npt bounds through parseNptTime or checks
 * clock bounds with isAbsoluteTime. serialise writes the npt or clock form back, with npt values
 * at three decimals.
 */
#include "media/RangeHeader.h"

#include <cstdio>

#include "media/TextUtil.h"

namespace media {

std::optional<double> parseNptTime(std::string_view text) {
  auto colon = text.find(':');
  // Without a colon the text is plain seconds; a single colon is rejected, so "1:30" fails while
  // "0:01:30" gives 90.
  if (colon == std::string_view::npos) return parseDecimal(text);
  auto second = text.find(':', colon + 1);
  if (second == std::string_view::npos) return std::nullopt;
  auto hours = parseUnsigned(text.substr(0, colon), 1000000);
  auto minutes = parseUnsigned(text.substr(colon + 1, second - colon - 1), 59);
  auto seconds = parseDecimal(text.substr(second + 1));
  if (!hours || !minutes || !seconds || *seconds >= 60) return std::nullopt;
  // "1:02:03.5" gives 3600 + 120 + 3.5 = 3723.5 seconds.
  return static_cast<double>(*hours) * 3600 + static_cast<double>(*minutes) * 60 + *seconds;
}

bool isAbsoluteTime(std::string_view text) {
  // YYYYMMDDThhmmss, optional fraction, then Z.
  if (text.size() < 16 || text.back() != 'Z' || text[8] != 'T') return false;
  for (std::size_t i = 0; i < 15; ++i)
    if (i != 8 && (text[i] < '0' || text[i] > '9')) return false;
  // The span between the seconds digits and the Z must be empty, or a dot followed by at least one
  // digit.
  std::string_view rest = text.substr(15, text.size() - 16);
  if (rest.empty()) return true;
  if (rest[0] != '.' || rest.size() < 2) return false;
  for (char c : rest.substr(1))
    if (c < '0' || c > '9') return false;
  return true;
}

RangeHeader RangeHeader::nptFrom(double start, std::optional<double> end) {
  RangeHeader r;
  r.start = start;
  r.end = end;
  return r;
}

RangeHeader RangeHeader::clockFrom(std::string start, std::string end) {
  RangeHeader r;
  r.kind = Kind::clock;
  r.clockStart = std::move(start);
  r.clockEnd = std::move(end);
  return r;
}

std::optional<RangeHeader> RangeHeader::parse(std::string_view value) {
  value = trim(value.substr(0, value.find(';')));
  auto eq = value.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  std::string_view unit = trim(value.substr(0, eq));
  std::string_view range = trim(value.substr(eq + 1));
  auto dash = range.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  std::string_view first = trim(range.substr(0, dash));
  std::string_view last = trim(range.substr(dash + 1));

  RangeHeader r;
  if (equalsIgnoreCase(unit, "npt")) {
    if (equalsIgnoreCase(first, "now")) {
      r.startNow = true;
    } else if (!first.empty()) {
      auto start = parseNptTime(first);
      if (!start) return std::nullopt;
      r.start = *start;
    } else if (last.empty()) {
      return std::nullopt;
    }
    if (!last.empty()) {
      auto end = parseNptTime(last);
      if (!end) return std::nullopt;
      r.end = *end;
    }
    return r;
  }
  if (equalsIgnoreCase(unit, "clock")) {
    // Clock ranges need a start; an empty end is kept as an empty string.
    if (!isAbsoluteTime(first) || (!last.empty() && !isAbsoluteTime(last))) return std::nullopt;
    return clockFrom(std::string(first), std::string(last));
  }
  return std::nullopt;
}

std::string RangeHeader::serialise() const {
  if (kind == Kind::clock) return "clock=" + clockStart + "-" + clockEnd;
  char buffer[80];
  // "now" leaves start at 0 and is written back as the word, not as a number.
  if (startNow) std::snprintf(buffer, sizeof buffer, "npt=now-");
  else std::snprintf(buffer, sizeof buffer, "npt=%.3f-", start);
  std::string out = buffer;
  if (end) {
    std::snprintf(buffer, sizeof buffer, "%.3f", *end);
    out += buffer;
  }
  return out;
}

}  // namespace media
