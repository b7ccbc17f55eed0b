#pragma once
// Small text helpers shared by the protocol parsers. Pure functions, no I/O.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace media {

bool equalsIgnoreCase(std::string_view a, std::string_view b);
bool startsWithIgnoreCase(std::string_view text, std::string_view prefix);
std::string toLower(std::string_view text);
std::string toUpper(std::string_view text);
std::string_view trim(std::string_view text);
// Splits on `separator`, trimming each piece; empty pieces are kept.
std::vector<std::string_view> split(std::string_view text, char separator);
// Splits on `separator` outside double quotes (for header parameter lists).
std::vector<std::string_view> splitOutsideQuotes(std::string_view text, char separator);
// Removes one pair of surrounding double quotes, if present.
std::string_view unquote(std::string_view text);

// Whole-string decimal parsers: no sign, no spaces, no overflow.
std::optional<std::uint64_t> parseUnsigned(std::string_view text, std::uint64_t max = UINT64_MAX);
std::optional<double> parseDecimal(std::string_view text);
// One to eight hexadecimal digits (an SSRC, a session id), nothing else.
std::optional<std::uint32_t> parseHex32(std::string_view text);

// Case-insensitive ordering for maps keyed by header or attribute names.
struct CaseInsensitiveLess {
  bool operator()(std::string const& a, std::string const& b) const;
};

}  // namespace media
