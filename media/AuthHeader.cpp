/*
 * Parses and writes HTTP authentication header values. parse splits off the scheme. A Basic value
 * that does not look like parameters is kept as one token. Anything else is split on commas
 * outside quotes into name/value pairs, with quotes and backslash escapes removed. serialise
 * reverses this, quoting and escaping every value except the few Digest parameters written bare.
 * Lookup and replacement compare names ignoring case and keep the parameters' original order.
 */
#include "media/AuthHeader.h"

#include "media/TextUtil.h"

namespace media {

namespace {

// qop is written bare only when a response parameter is present, as in an Authorization value. In
// a challenge it stays quoted.
bool writtenBare(std::string const& name, bool hasResponse) {
  return equalsIgnoreCase(name, "algorithm") || equalsIgnoreCase(name, "nc") ||
         equalsIgnoreCase(name, "stale") || (hasResponse && equalsIgnoreCase(name, "qop"));
}

// Backslashes and double quotes get a backslash in front, so a"b is written a\"b.
std::string escapeQuoted(std::string const& value) {
  std::string out;
  for (char c : value) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::string unescapeQuoted(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A backslash is dropped and the next character is taken literally, so a\"b reads as a"b. A
    // lone trailing backslash is kept.
    if (value[i] == '\\' && i + 1 < value.size()) ++i;
    out += value[i];
  }
  return out;
}

}  // namespace

bool AuthHeader::isDigest() const { return equalsIgnoreCase(scheme, "Digest"); }
bool AuthHeader::isBasic() const { return equalsIgnoreCase(scheme, "Basic"); }

std::string AuthHeader::param(std::string_view name) const {
  for (auto const& p : params)
    if (equalsIgnoreCase(p.first, name)) return p.second;
  return {};
}

bool AuthHeader::hasParam(std::string_view name) const {
  for (auto const& p : params)
    if (equalsIgnoreCase(p.first, name)) return true;
  return false;
}

void AuthHeader::setParam(std::string name, std::string value) {
  for (auto& p : params)
    if (equalsIgnoreCase(p.first, name)) {
      p.second = std::move(value);
      return;
    }
  // A name not yet present is appended, so serialise writes it last.
  params.emplace_back(std::move(name), std::move(value));
}

std::optional<AuthHeader> AuthHeader::parse(std::string_view value) {
  value = trim(value);
  auto space = value.find_first_of(" \t");
  AuthHeader header;
  header.scheme = std::string(value.substr(0, space));
  // After trimming, empty input leaves an empty scheme and is rejected.
  if (header.scheme.empty()) return std::nullopt;
  for (char c : header.scheme)
    if (c == '=' || c == '"' || c == ',') return std::nullopt;
  // A bare scheme such as "Basic" parses with no parameters and no token.
  if (space == std::string_view::npos) return header;
  std::string_view rest = trim(value.substr(space));
  // Basic credentials are one base64 token, which may end in "=".
  bool looksLikeParams = rest.find('"') != std::string_view::npos || rest.find(',') != std::string_view::npos ||
                         startsWithIgnoreCase(rest, "realm=");
  // "Basic abc=" has no quote or comma and does not start with realm=, so it becomes the token
  // "abc=". "Basic realm=\"x\"" is parsed as parameters.
  if (header.isBasic() && !looksLikeParams) {
    header.token = std::string(rest);
    return header;
  }
  for (auto part : splitOutsideQuotes(rest, ',')) {
    if (part.empty()) continue;
    auto eq = part.find('=');
    // A part without '=' rejects the whole header instead of being skipped.
    if (eq == std::string_view::npos) return std::nullopt;
    std::string_view name = trim(part.substr(0, eq));
    std::string_view val = trim(part.substr(eq + 1));
    if (name.empty()) return std::nullopt;
    // A value must both start and end with a quote to be unquoted. One that only starts with a
    // quote is rejected, while a value with no quotes at all is kept as written.
    bool quoted = val.size() >= 2 && val.front() == '"' && val.back() == '"';
    if (!quoted && !val.empty() && val.front() == '"') return std::nullopt;  // unterminated
    header.params.emplace_back(std::string(name), quoted ? unescapeQuoted(val.substr(1, val.size() - 2))
                                                         : std::string(val));
  }
  return header;
}

std::string AuthHeader::serialise() const {
  std::string out = scheme;
  // A token takes precedence over params, so Basic credentials come out as "Basic <token>".
  if (!token.empty()) return out + " " + token;
  bool hasResponse = hasParam("response");
  bool first = true;
  for (auto const& p : params) {
    // For example, Digest with realm r and nc 00000001 is written Digest realm="r", nc=00000001.
    out += first ? " " : ", ";
    first = false;
    out += p.first + "=";
    out += writtenBare(p.first, hasResponse) ? p.second : "\"" + escapeQuoted(p.second) + "\"";
  }
  return out;
}

}  // namespace media
