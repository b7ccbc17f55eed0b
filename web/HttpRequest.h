#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One complete HTTP request as the server received it.
struct HttpRequest {
  std::string method;
  std::string uri;    // path only, without the query string, not decoded
  std::string query;  // text after "?", without it
  std::string body;
  std::string raw;    // request line, headers and body as received
  std::vector<std::pair<std::string, std::string>> headers;
  std::string remoteAddress;  // peer IP address in text form
  int version = 11;           // 10 for HTTP/1.0, 11 for HTTP/1.1
  bool keepAlive = false;     // whether the client keeps the connection for more requests

  // The value of the first header of that name (any letter case), or null.
  std::string const* header(std::string_view name) const;
};
