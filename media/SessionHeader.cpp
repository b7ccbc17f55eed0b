/*
 * Parses a Session header value into an id and an optional timeout, and writes it back in the same
 * form.
 */
#include "media/SessionHeader.h"

#include "media/TextUtil.h"

namespace media {

std::optional<SessionHeader> SessionHeader::parse(std::string_view value) {
  auto parts = split(value, ';');
  SessionHeader header;
  header.id = std::string(parts[0]);
  if (header.id.empty()) return std::nullopt;
  // The id must be printable ASCII with no spaces, double quotes or commas.
  for (char c : header.id)
    if (c <= ' ' || c == '"' || c == ',' || c > '~') return std::nullopt;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    auto eq = parts[i].find('=');
    if (eq == std::string_view::npos) continue;
    if (!equalsIgnoreCase(trim(parts[i].substr(0, eq)), "timeout")) continue;
    // Only a "timeout" parameter is read; a value above 31,536,000 seconds makes the whole header
    // invalid.
    auto timeout = parseUnsigned(trim(parts[i].substr(eq + 1)), 86400 * 365);
    if (!timeout) return std::nullopt;
    header.timeout = static_cast<unsigned>(*timeout);
  }
  return header;
}

std::string SessionHeader::serialise() const {
  if (!timeout) return id;
  return id + ";timeout=" + std::to_string(*timeout);
}

}  // namespace media
