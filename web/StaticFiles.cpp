/*
 * Serves files under a document root: only GET and HEAD are accepted, the URI path is mapped to a
 * file inside the root, and the reply is that file, a 304, a directory redirect, an index file, or
 * a plain-text 404, 405 or 403. Files are read whole into memory and sent with Content-Length, so
 * keep-alive connections stay usable, and HEAD gets the same headers without a body. Last-Modified
 * and If-Modified-Since use the fixed GMT date form that formatHttpDate writes and parseHttpDate
 * reads.
 */
#include "web/StaticFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "web/HttpConnection.h"
#include "web/HttpRequest.h"
#include "web/HttpVars.h"

namespace fs = std::filesystem;

namespace {

// Larger files count as unreadable and are answered with 404, since the whole file is held in
// memory.
constexpr off_t kMaxFileSize = 256 * 1024 * 1024;

char const* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
char const* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct TypeEntry {
  char const* extension;
  char const* type;
};

TypeEntry const kTypes[] = {
    {"html", "text/html; charset=utf-8"},
    {"htm", "text/html; charset=utf-8"},
    {"js", "text/javascript; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"txt", "text/plain; charset=utf-8"},
    {"xml", "application/xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"svg", "image/svg+xml"},
    {"ico", "image/x-icon"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"wasm", "application/wasm"},
    {"mp4", "video/mp4"},
    {"pdf", "application/pdf"},
};

bool equalsNoCase(std::string_view a, char const* b) {
  std::size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

bool isWithin(fs::path const& path, fs::path const& root) {
  auto r = root.begin();
  auto p = path.begin();
  for (; r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator of the root
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

void sendPlain(HttpConnection* c, HttpRequest const& req, char const* statusLine, std::string_view text,
               std::string const& extraHeaders = {}) {
  std::string head = std::string(statusLine) + "\r\nContent-Type: text/plain; charset=utf-8\r\n";
  head += "Content-Length: " + std::to_string(text.size()) + "\r\n" + extraHeaders;
  head += req.keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
  c->send(head);
  if (req.method != "HEAD") c->send(text);
  // Without keep-alive the connection closes after the reply; with it the connection stays open
  // for the next request.
  if (!req.keepAlive) c->closeWhenSent();
}

void sendNotFound(HttpConnection* c, HttpRequest const& req) {
  sendPlain(c, req, "HTTP/1.1 404 Not Found", "Not Found\n");
}

// Reads a regular file; false when it is not one or cannot be read.
bool readRegularFile(std::string const& path, std::string& content, struct stat& info) {
  // O_NONBLOCK keeps open from blocking on a FIFO; the type and size tests then use fstat on this
  // descriptor, so they apply to the very file that is read.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kMaxFileSize;
  if (ok) {
    content.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < content.size()) {
      ssize_t n = ::read(fd, &content[done], content.size() - done);
      // A read error or early end stops the loop and the content is cut to what was read, while
      // the call still reports success.
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    content.resize(done);
  }
  ::close(fd);
  return ok;
}

void sendFile(HttpConnection* c, HttpRequest const& req, std::string const& path) {
  std::string content;
  struct stat info {};
  if (!readRegularFile(path, content, info)) return sendNotFound(c, req);
  std::string modified = formatHttpDate(info.st_mtime);
  std::string connection = req.keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
  if (auto since = req.header("If-Modified-Since")) {
    auto time = parseHttpDate(*since);
    // With one-second precision, a file counts as unchanged when its mtime is not later than the
    // client's date; an unreadable date is ignored and the full file sent.
    if (time && info.st_mtime <= *time) {
      c->send("HTTP/1.1 304 Not Modified\r\nLast-Modified: " + modified + "\r\n" + connection + "\r\n");
      if (!req.keepAlive) c->closeWhenSent();
      return;
    }
  }
  std::string head = "HTTP/1.1 200 OK\r\nContent-Type: ";
  head += contentTypeFor(path);
  head += "\r\nContent-Length: " + std::to_string(content.size()) + "\r\n";
  head += "Last-Modified: " + modified + "\r\n" + connection + "\r\n";
  c->send(head);
  if (req.method != "HEAD") c->send(content);
  if (!req.keepAlive) c->closeWhenSent();
}

}  // namespace

std::string_view contentTypeFor(std::string_view fileName) {
  std::size_t slash = fileName.find_last_of('/');
  // Only the extension of the last path component counts, in any letter case: "a.b/FILE.JS" gives
  // text/javascript, and "a.b/README" the octet-stream default.
  std::string_view base = slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
  std::size_t dot = base.find_last_of('.');
  if (dot != std::string_view::npos) {
    std::string_view extension = base.substr(dot + 1);
    for (auto const& entry : kTypes) {
      if (equalsNoCase(extension, entry.extension)) return entry.type;
    }
  }
  return "application/octet-stream";
}

std::optional<std::string> resolveStaticPath(std::string const& root, std::string_view uriPath) {
  // Only paths starting with '/' are accepted; decoding comes before splitting, so %2F acts as a
  // separator and %2e%2e as a ".." segment.
  if (uriPath.empty() || uriPath[0] != '/') return std::nullopt;
  std::string decoded;
  if (!percentDecodePath(uriPath, decoded)) return std::nullopt;
  // An embedded NUL would cut the path short in the C calls below; backslashes are refused as
  // well.
  if (decoded.find('\0') != std::string::npos || decoded.find('\\') != std::string::npos) return std::nullopt;

  std::error_code ec;
  // The root is made canonical so the containment check compares real paths; a root that does not
  // exist fails every request.
  fs::path rootPath = fs::canonical(root, ec);
  if (ec) return std::nullopt;
  fs::path candidate = rootPath;
  std::size_t start = 0;
  while (start <= decoded.size()) {
    std::size_t end = decoded.find('/', start);
    if (end == std::string::npos) end = decoded.size();
    std::string_view segment(decoded.data() + start, end - start);
    // Any ".." segment rejects the whole path instead of being resolved; empty and "." segments
    // are dropped, so "//a/./b" becomes root/a/b.
    if (segment == "..") return std::nullopt;
    if (!segment.empty() && segment != ".") candidate /= std::string(segment);
    start = end + 1;
  }
  // Symbolic links are followed here, so the check sees where they lead.
  fs::path resolved = fs::weakly_canonical(candidate, ec);
  // Final components may be missing here; a file that does not exist passes and later fails in
  // readRegularFile as a 404.
  if (ec || !isWithin(resolved, rootPath)) return std::nullopt;
  return resolved.string();
}

void serveStatic(HttpConnection* c, HttpRequest const& req, StaticOptions const& options) {
  if (req.method != "GET" && req.method != "HEAD") {
    return sendPlain(c, req, "HTTP/1.1 405 Method Not Allowed", "Method Not Allowed\n", "Allow: GET, HEAD\r\n");
  }
  auto path = resolveStaticPath(options.document_root, req.uri);
  if (!path) return sendNotFound(c, req);
  std::error_code ec;
  // A missing path is not a directory either, so it reaches sendFile and ends as 404.
  if (!fs::is_directory(*path, ec)) return sendFile(c, req, *path);

  // req.uri is non-empty here, since resolveStaticPath rejects empty paths; a directory without a
  // trailing '/' is redirected to the slashed form, query kept, so relative links in its index
  // resolve inside it.
  if (req.uri.back() != '/') {
    std::string location = req.uri + "/" + (req.query.empty() ? "" : "?" + req.query);
    return sendPlain(c, req, "HTTP/1.1 301 Moved Permanently", "Moved Permanently\n",
                     "Location: " + location + "\r\n");
  }
  // index_files is a comma-separated list tried in order: blank entries are skipped, each name
  // goes through the same resolution and containment check, and the first regular file found is
  // served.
  std::string names = options.index_files;
  std::size_t start = 0;
  while (start < names.size()) {
    std::size_t end = names.find(',', start);
    if (end == std::string::npos) end = names.size();
    std::string name = names.substr(start, end - start);
    start = end + 1;
    if (name.empty()) continue;
    auto index = resolveStaticPath(options.document_root, req.uri + name);
    if (index && fs::is_regular_file(*index, ec)) return sendFile(c, req, *index);
  }
  // No index file was found, so the directory is refused instead of listed.
  sendPlain(c, req, "HTTP/1.1 403 Forbidden", "Directory listing is not allowed\n");
}

std::string formatHttpDate(std::time_t t) {
  struct tm tm {};
  gmtime_r(&t, &tm);
  char text[40];
  // % 7 and % 12 keep the table indexes in range; time 0 gives "Thu, 01 Jan 1970 00:00:00 GMT".
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday % 7], tm.tm_mday,
                kMonths[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

std::optional<std::time_t> parseHttpDate(std::string_view text) {
  std::string s(text);
  char day[4] = {};
  char month[4] = {};
  int mday = 0, year = 0, hour = 0, minute = 0, second = 0, consumed = 0;
  // %n is stored only when matching reaches the end of " GMT", so consumed == 0 rejects dates
  // without that suffix; the weekday is read but never checked.
  if (std::sscanf(s.c_str(), "%3s, %d %3s %d %d:%d:%d GMT%n", day, &mday, month, &year, &hour, &minute, &second,
                  &consumed) != 7 ||
      consumed == 0) {
    return std::nullopt;
  }
  int mon = -1;
  for (int i = 0; i < 12; ++i) {
    if (std::strcmp(month, kMonths[i]) == 0) mon = i;
  }
  // Day 31 is accepted in any month and second 60 for a leap second; timegm normalizes such
  // fields, so "31 Feb" rolls into March.
  if (mon < 0 || mday < 1 || mday > 31 || year < 1970 || year > 9999 || hour > 23 || minute > 59 || second > 60 ||
      hour < 0 || minute < 0 || second < 0) {
    return std::nullopt;
  }
  struct tm tm {};
  tm.tm_year = year - 1900;
  tm.tm_mon = mon;
  tm.tm_mday = mday;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // timegm reads the broken-down fields as UTC.
  return timegm(&tm);
}
