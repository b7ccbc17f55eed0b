#include "media/RtspUrl.h"

#include "media/TextUtil.h"

namespace media {

namespace {

// Returns -1 for a non-hex character, so percentDecode leaves a malformed escape as written.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool validHostChars(std::string_view host) {
  for (char c : host)
    if (c <= ' ' || c > '~' || c == '@' || c == '/' || c == '?' || c == '#') return false;
  return true;
}

bool parseHostPort(std::string_view authority, RtspUrl& url) {
  std::string_view portText;
  // Bracketed form: "[::1]:8554" gives host "::1" and port text "8554". Anything after "]" other
  // than ":port" fails, and a bracketed host with no colon is refused.
  if (!authority.empty() && authority[0] == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return false;
    url.host = std::string(authority.substr(1, close - 1));
    std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return false;
      portText = rest.substr(1);
    }
    if (url.host.find(':') == std::string::npos) return false;
  } else {
    // Unbracketed hosts are split at the first colon, so the stored host never contains one, which
    // is what hostForUrl relies on.
    auto colon = authority.find(':');
    url.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) portText = authority.substr(colon + 1);
  }
  if (url.host.empty() || !validHostChars(url.host)) return false;
  // Port 0 is refused, and a trailing ":" with no digits ("cam:" or "[::1]:") fails rather than
  // falling back to 554. The caller only passes a non-empty authority, so back() is in range.
  if (!portText.empty()) {
    auto port = parseUnsigned(portText, 65535);
    if (!port || *port == 0) return false;
    url.port = static_cast<std::uint16_t>(*port);
    url.portGiven = true;
  } else if (authority.back() == ':') {
    return false;
  }
  return true;
}

}  // namespace

std::string percentDecode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // "%41" becomes one byte, 0x41; "%4" at the end or "%zz" is copied unchanged.
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::optional<RtspUrl> RtspUrl::parse(std::string_view text) {
  text = trim(text);
  constexpr std::string_view kScheme = "rtsp://";
  if (!startsWithIgnoreCase(text, kScheme)) return std::nullopt;
  std::string_view rest = text.substr(kScheme.size());
  auto slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  RtspUrl url;
  if (slash != std::string_view::npos) url.path = std::string(rest.substr(slash));
  for (char c : url.path)
    if (c <= ' ' || c == 0x7f) return std::nullopt;

  // The last "@" is used, so an unencoded "@" stays inside the userinfo. The password starts after
  // the first ":" in the userinfo.
  auto at = authority.rfind('@');
  if (at != std::string_view::npos) {
    std::string_view userinfo = authority.substr(0, at);
    auto colon = userinfo.find(':');
    url.user = percentDecode(userinfo.substr(0, colon));
    if (colon != std::string_view::npos) url.password = percentDecode(userinfo.substr(colon + 1));
    url.hasCredentials = true;
    authority = authority.substr(at + 1);
  }
  if (authority.empty() || !parseHostPort(authority, url)) return std::nullopt;
  return url;
}

std::string RtspUrl::hostForUrl() const {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

std::string RtspUrl::withoutCredentials() const {
  std::string out = "rtsp://" + hostForUrl();
  if (portGiven) out += ":" + std::to_string(port);
  return out + path;
}

UrlSuffixes splitUrlSuffixes(std::string_view requestUri) {
  std::string_view path = requestUri;
  auto scheme = path.find("://");
  if (scheme != std::string_view::npos) {
    auto slash = path.find('/', scheme + 3);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
  }
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  if (path == "*") path = {};
  auto last = path.rfind('/');
  if (last == std::string_view::npos) return {std::string(), std::string(path)};
  return {std::string(path.substr(0, last)), std::string(path.substr(last + 1))};
}

}  // namespace media
