/*
 * Splits a scheme-less report address into host, port and request target, and rebuilds the Host
 * header from them. parse accepts bracketed IPv6 hosts and returns nothing for a missing host, an
 * unclosed bracket, stray text after the host or a bad port.
 */
#include "report/ReportAddress.h"

#include <cctype>

namespace {

bool validPort(std::string const& port) {
  // More than five characters can never be 1 to 65535, and the limit keeps stol well within range.
  if (port.empty() || port.size() > 5) return false;
  for (char c : port) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  long value = std::stol(port);
  return value >= 1 && value <= 65535;
}

}  // namespace

std::string ReportAddress::hostHeader() const {
  // A colon in the host marks an IPv6 address, which needs its brackets back: host ::1 with port
  // 8080 gives [::1]:8080.
  std::string name = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return port == "80" ? name : name + ":" + port;
}

std::optional<ReportAddress> ReportAddress::parse(std::string const& text) {
  size_t slash = text.find_first_of("/?");
  std::string authority = text.substr(0, slash);
  ReportAddress address;
  address.target = slash == std::string::npos ? "/" : text.substr(slash);
  // Text such as host?x=1 has no path, so the target becomes /?x=1.
  if (address.target[0] == '?') address.target.insert(0, "/");
  address.port = "80";

  std::string rest;  // what follows the host: empty or ":port"
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    if (close == std::string::npos) return std::nullopt;
    address.host = authority.substr(1, close - 1);
    rest = authority.substr(close + 1);
  } else {
    size_t colon = authority.find(':');
    address.host = authority.substr(0, colon);
    if (colon != std::string::npos) rest = authority.substr(colon);
  }
  if (!rest.empty()) {
    // Text after the closing bracket that does not start with a colon, as in [::1]x, is refused.
    if (rest[0] != ':') return std::nullopt;
    // The text host: leaves an empty port, which validPort refuses below.
    address.port = rest.substr(1);
  }
  if (address.host.empty() || !validPort(address.port)) return std::nullopt;
  return address;
}
