#pragma once
// rtsp://[user[:password]@]host[:port][/path]. Credentials are
// percent-decoded; a password containing "/" must be percent-encoded.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace media {

struct RtspUrl {
  static constexpr std::uint16_t kDefaultPort = 554;

  std::string user;        // decoded
  std::string password;    // decoded
  bool hasCredentials = false;
  std::string host;        // IPv6 literals without brackets
  std::uint16_t port = kDefaultPort;
  bool portGiven = false;
  std::string path;        // from the first "/" on, query included; may be empty

  static std::optional<RtspUrl> parse(std::string_view text);
  // The URL as sent in requests and shown in diagnostics: no credentials.
  std::string withoutCredentials() const;
  std::string hostForUrl() const;  // host, bracketed when it is IPv6
};

// Splits a request URI's path at its last "/": "cam1/track1" gives
// ("cam1", "track1"), "cam1" gives ("", "cam1"). Accepts absolute URLs,
// absolute paths and "*".
struct UrlSuffixes {
  std::string preSuffix;
  std::string suffix;
};
UrlSuffixes splitUrlSuffixes(std::string_view requestUri);

std::string percentDecode(std::string_view text);

}  // namespace media
