#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Request-side helpers: pure functions over the texts of a request.

// Results of getHttpVar that are not a decoded length.
enum HttpVarResult {
  HTTP_VAR_ABSENT = -1,      // no such variable in the source
  HTTP_VAR_BAD_ESCAPE = -2,  // a "%" not followed by two hexadecimal digits
  HTTP_VAR_TOO_LONG = -3,    // the decoded value needs more than size - 1 bytes
  HTTP_VAR_NO_BUFFER = -4,   // no buffer, or a buffer of size 0
};

// Looks up `name` among the form-encoded name=value pairs of `source` (a body
// or a query string). Names match in any letter case; the first pair of that
// name counts. The value is form-decoded ("+" is a blank, %XX a byte) into
// `buf`, which is always terminated when size > 0. Returns the decoded length
// (0 for an empty value) or one of the negative results above; on
// HTTP_VAR_TOO_LONG the buffer holds the value cut to size - 1 bytes.
int getHttpVar(std::string_view source, char const* name, char* buf, std::size_t size);

// The sub-value `name` of a header value made of name=value pairs separated
// by blanks, commas or semicolons (a Cookie header, for instance). The name
// matches exactly; a value in double or single quotes runs to the closing
// quote, with backslash-escaped quotes unescaped. Empty when absent.
std::string headerSubValue(std::string_view header, std::string_view name);

// Unsigned hexadecimal number: leading blanks skipped, an optional 0x prefix,
// reading stops at the first non-hex character. No digits, or a number that
// does not fit in 64 bits, give 0.
std::uint64_t parseHex64(std::string_view text);

// Decimal number like strtol: leading blanks skipped, optional sign, reading
// stops at the first non-digit, no digits give 0; out of range saturates.
long parseDecimal(std::string_view text);

// Percent-decodes a URI path (no "+" rule). False on a bad escape.
bool percentDecodePath(std::string_view in, std::string& out);
