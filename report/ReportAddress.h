#pragma once
#include <optional>
#include <string>

// Where the online report goes: the address is written without a scheme,
// as host[:port]/path?query, and always means plain HTTP.
struct ReportAddress {
  std::string host;    // name or IP address; an IPv6 address without brackets
  std::string port;    // decimal, "80" when the address names none
  std::string target;  // path and query, "/" when the address has no path

  // The Host header value: the host, with the port when it is not 80.
  std::string hostHeader() const;

  // Nothing when the text has no host or a port that is not 1 to 65535.
  static std::optional<ReportAddress> parse(std::string const& text);
};
