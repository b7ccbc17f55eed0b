/*
 * Drives the server as a black box: ServerProcess writes vtx.conf with two free ports once, then
 * start launches the binary in the temporary directory and waits for the HTTP port, and kill ends
 * it abruptly so start can run it again on the same files. ApiClient builds each HTTP/1.1 request
 * by hand, sends it over loopback and splits the reply into status, head and a body decoded from
 * chunked framing. It attaches the session cookie only after a successful login, so calls made
 * before login, or after a restart, go out without a valid session. dbRows and dbExec open the
 * SQLite file with connections separate from the server's.
 */
#include "ApiHarness.h"

#include <signal.h>
#include <sqlite3.h>

#include <regex>

namespace vtx::test {

using namespace std::chrono_literals;

namespace {

// Decodes a chunked body; false when the framing is not exactly one or more
// chunks followed by the last chunk.
bool decodeChunks(std::string const& wire, std::string& body) {
  // at marks the start of the next size line. Example: "3\r\nabc\r\n0\r\n\r\n" gives size 3,
  // appends "abc" and moves past its CRLF; then size 0, and the rest must be exactly "\r\n", so
  // this returns true.
  std::size_t at = 0;
  for (;;) {
    std::size_t eol = wire.find("\r\n", at);
    if (eol == std::string::npos) return false;
    // Base 16 parsing stops at the first non-hex character, so "1a\r\n" reads as 26 bytes.
    std::size_t size = std::stoul(wire.substr(at, eol - at), nullptr, 16);
    at = eol + 2;
    if (size == 0) return wire.compare(at, std::string::npos, "\r\n") == 0;
    // The length test comes first so the compare never reaches past the end of the wire text.
    if (wire.size() < at + size + 2 || wire.compare(at + size, 2, "\r\n") != 0) return false;
    body.append(wire, at, size);
    at += size + 2;
  }
}

}  // namespace

Json::Value ApiReply::json() const {
  Json::Value value;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  // A body that is not JSON gives a null value, so callers such as message() and column() see
  // empty members rather than an exception.
  if (!reader->parse(body.data(), body.data() + body.size(), &value, &errors)) return Json::Value();
  return value;
}

std::vector<std::string> ApiReply::column(char const* member) const {
  std::vector<std::string> values;
  Json::Value const parsed = json();
  // A missing or null "data" member iterates as zero rows, so the result is an empty vector.
  for (auto const& row : parsed["data"]) values.push_back(row[member].asString());
  return values;
}

// Spaces become "%20", not "+", and "/" becomes "%2F"; the cast to unsigned char keeps bytes above
// 127 valid for isalnum and for the two hex digits.
std::string formEncode(std::string_view text) {
  static char const hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// The ports are chosen before the config is written, so http and rtsp always match what the server
// reads from vtx.conf.
ServerProcess::ServerProcess(TempDir const& dir) : http(freePort()), rtsp(freePort()), dir_(dir) {
  writeFile(dir_.file("vtx.conf"), "{\"http\":" + std::to_string(http) + ",\"rtsp\":" + std::to_string(rtsp) +
                                       ",\"report_host\":\"\"}");
}

ServerProcess::~ServerProcess() { child_.reset(); }

bool ServerProcess::start() {
  // Each start numbers its own log, so server1.log from the run before a kill is kept beside
  // server2.log.
  std::string log = dir_.file("server" + std::to_string(++starts_) + ".log");
  child_ = std::make_unique<ChildProcess>(std::vector<std::string>{binaryDir() + "/vantorix"}, dir_.path(), log);
  // On timeout child_ stays set, so log() can still return the failed run's output.
  return waitForPort(http, 10s);
}

// Does nothing when no process runs; after it, log() returns "" until the next start.
void ServerProcess::kill() {
  if (!child_) return;
  child_->signal(SIGKILL);
  child_->stop();
  child_.reset();
}

std::string ServerProcess::log() const { return child_ ? child_->log() : ""; }

bool ApiClient::login(std::string const& user, std::string const& pwd) {
  // The cookie must appear exactly as "Set-Cookie: vtx=<lowercase hex>;"; any other status or
  // header form leaves the old cookie in place and returns false.
  ApiReply reply = send("POST", "/api/login", "user=" + formEncode(user) + "&pwd=" + formEncode(pwd));
  std::smatch m;
  if (reply.status != 200 || !std::regex_search(reply.head, m, std::regex("Set-Cookie: vtx=([0-9a-f]+);")))
    return false;
  cookie_ = m[1].str();
  return true;
}

ApiReply ApiClient::post(std::string const& path, std::string const& body) const { return send("POST", path, body); }

ApiReply ApiClient::get(std::string const& pathAndQuery) const { return send("GET", pathAndQuery, ""); }

ApiReply ApiClient::send(std::string const& method, std::string const& target, std::string const& body) const {
  // Connection: close asks the server to end the connection after this one reply.
  std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  if (!cookie_.empty()) request += "Cookie: vtx=" + cookie_ + "\r\n";
  // Only POST bodies carry Content-Type and Content-Length; GET requests end at the blank line.
  if (method == "POST") {
    request += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\n";
  }
  request += "\r\n" + body;
  std::string wire = vtx::test::exchange(port_, request);

  ApiReply reply;
  std::size_t end = wire.find("\r\n\r\n");
  // A reply without the HTTP/1.1 status line or without a header end keeps status 0, which no test
  // expects, so the test's assertion then fails.
  if (wire.rfind("HTTP/1.1 ", 0) != 0 || end == std::string::npos) return reply;
  reply.status = std::stoi(wire.substr(9, 3));
  // head keeps the CRLF after the last header but not the blank line; text() adds it back.
  reply.head = wire.substr(0, end + 2);
  // Whatever chunks decoded before a framing error stay in body; wellFramed is also false when the
  // server sent a Content-Length header.
  reply.wellFramed = decodeChunks(wire.substr(end + 4), reply.body) &&
                     reply.head.find("Content-Length") == std::string::npos;
  return reply;
}

// An open or prepare failure, or a query with no rows, yields "".
std::string dbRows(std::string const& path, std::string const& sql) {
  sqlite3* db = nullptr;
  std::string out;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
      while (sqlite3_step(st) == SQLITE_ROW) {
        if (!out.empty()) out += '\n';
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
          if (i) out += '|';
          auto text = sqlite3_column_text(st, i);
          // A NULL column prints as the word NULL, so it differs from an empty string.
          out += text ? reinterpret_cast<char const*>(text) : "NULL";
        }
      }
    }
    sqlite3_finalize(st);
  }
  // The handle is closed outside the if because sqlite3_open_v2 can return one even on failure;
  // closing a null handle does nothing.
  sqlite3_close(db);
  return out;
}

bool dbExec(std::string const& path, std::string const& sql) {
  sqlite3* db = nullptr;
  // CREATE lets a test build the database before any server runs; the 2000 ms busy timeout waits
  // out a lock held by the server; each step runs only if the one before succeeded.
  bool ok = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK &&
            sqlite3_busy_timeout(db, 2000) == SQLITE_OK &&
            sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

}  // namespace vtx::test
