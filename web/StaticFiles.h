#pragma once
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "web/StaticOptions.h"

class HttpConnection;
struct HttpRequest;

// Answers a request from the document root: GET and HEAD, index files for a
// directory, conditional requests by modification time. No path leaves the
// root, whether by "..", encoded forms of it, backslashes, NUL bytes or
// symbolic links.
void serveStatic(HttpConnection* c, HttpRequest const& req, StaticOptions const& options);

// Content type for a file name, by extension in any letter case.
std::string_view contentTypeFor(std::string_view fileName);

// The file a request path names inside root, after decoding and checks:
// nullopt when the path is malformed or leaves the root. The result is
// canonical and may not exist.
std::optional<std::string> resolveStaticPath(std::string const& root, std::string_view uriPath);

// HTTP dates (IMF-fixdate, e.g. "Sun, 06 Nov 1994 08:49:37 GMT").
std::string formatHttpDate(std::time_t t);
std::optional<std::time_t> parseHttpDate(std::string_view text);
