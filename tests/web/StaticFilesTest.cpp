/*
 * Tests serveStatic through a TestServer whose handler forwards every request event with the
 * fixture's options. SetUp builds a document root with files, an index-less directory and symlinks
 * pointing inside and outside it, with a secret file beside the root; tests send raw requests and
 * compare status lines, headers and bodies. A parameterised table of escape paths checks that no
 * reply succeeds or carries the secret, and a last test covers the HTTP date helpers.
 */
#include "web/StaticFiles.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "WebTestSupport.h"

namespace {

using namespace vtx::test;
namespace fs = std::filesystem;

std::string fetch(unsigned short port, std::string const& method, std::string const& path,
                  std::string const& extra = "") {
  // Connection: close makes the server end the connection after one reply; extra must end in its
  // own CRLF because the empty line follows it.
  return vtx::test::exchange(port, method + " " + path + " HTTP/1.1\r\nHost: a\r\nConnection: close\r\n" + extra + "\r\n");
}

std::string headerOf(std::string const& reply, std::string const& name) {
  std::size_t at = reply.find("\r\n" + name + ": ");
  if (at == std::string::npos) return "";
  // Skips the leading CRLF, the name and ": "; for Location that is 8 + 4 = 12 bytes. Names match
  // with exact case, and a missing header gives empty.
  at += name.size() + 4;
  return reply.substr(at, reply.find("\r\n", at) - at);
}

std::string bodyOf(std::string const& reply) {
  std::size_t at = reply.find("\r\n\r\n");
  return at == std::string::npos ? "" : reply.substr(at + 4);
}

// A document root inside a temporary folder, with a secret file beside it.
class StaticFilesTest : public testing::Test {
 protected:
  void SetUp() override {
    root = dir.file("www");
    fs::create_directories(root + "/sub");
    fs::create_directories(root + "/empty");
    writeFile(root + "/index.html", "<h1>home</h1>");
    writeFile(root + "/sub/index.htm", "sub home");
    writeFile(root + "/empty/.keep", "");
    writeFile(root + "/a.txt", "text file");
    writeFile(dir.file("secret.txt"), "TOP-SECRET");
    // alias.txt is a relative link inside the root, link points at the secret beside it, and
    // dirlink at the temporary folder holding both.
    fs::create_symlink("a.txt", root + "/alias.txt");
    fs::create_symlink(dir.file("secret.txt"), root + "/link");
    fs::create_symlink(dir.path(), root + "/dirlink");
    // Set before start; the handler reads options through this, so later changes reach it too.
    options.document_root = root;
    ASSERT_TRUE(server.start());
  }

  TempDir dir;
  std::string root;
  StaticOptions options;
  TestServer server{[this](HttpConnection* c, int event, HttpRequest const* req) {
    // Only request events are served; timer events carry no request.
    if (event == HTTP_EVENT_REQUEST) serveStatic(c, *req, options);
  }};
};

TEST_F(StaticFilesTest, ServesFilesAndIndexes) {
  struct {
    char const* path;
    char const* status;
    char const* body;
  } const cases[] = {
      {"/", "HTTP/1.1 200 OK", "<h1>home</h1>"},
      {"/index.html", "HTTP/1.1 200 OK", "<h1>home</h1>"},
      {"/sub/", "HTTP/1.1 200 OK", "sub home"},
      {"/a.txt?v=3", "HTTP/1.1 200 OK", "text file"},
      {"/a%2etxt", "HTTP/1.1 200 OK", "text file"},
      {"/./sub//index.htm", "HTTP/1.1 200 OK", "sub home"},
      {"/alias.txt", "HTTP/1.1 200 OK", "text file"},  // a link that stays inside
      {"/missing.html", "HTTP/1.1 404 Not Found", nullptr},
      {"/sub/missing/", "HTTP/1.1 404 Not Found", nullptr},
  };
  for (auto const& c : cases) {
    std::string reply = fetch(server.port, "GET", c.path);
    EXPECT_EQ(reply.substr(0, reply.find("\r\n")), c.status) << c.path;
    // Content-Length is checked only where a body is expected and must equal its byte count.
    if (c.body) {
      EXPECT_EQ(bodyOf(reply), c.body) << c.path;
      EXPECT_EQ(headerOf(reply, "Content-Length"), std::to_string(std::strlen(c.body))) << c.path;
    }
  }
}

TEST_F(StaticFilesTest, DirectoriesAreNeverListed) {
  // The directory has only a hidden file and no index, so the answer is 403 with nothing of its
  // contents.
  std::string reply = fetch(server.port, "GET", "/empty/");
  EXPECT_EQ(reply.rfind("HTTP/1.1 403 Forbidden\r\n", 0), 0u);
  EXPECT_EQ(reply.find(".keep"), std::string::npos);
  // Without the slash the client is sent to the directory's own URL first.
  reply = fetch(server.port, "GET", "/sub?x=1");
  EXPECT_EQ(reply.rfind("HTTP/1.1 301 Moved Permanently\r\n", 0), 0u);
  // The query string is kept after the added slash.
  EXPECT_EQ(headerOf(reply, "Location"), "/sub/?x=1");
}

TEST_F(StaticFilesTest, ContentTypeFollowsTheExtension) {
  struct {
    char const* name;
    char const* type;
  } const cases[] = {
      {"p.html", "text/html; charset=utf-8"},  {"p.js", "text/javascript; charset=utf-8"},
      {"p.mjs", "text/javascript; charset=utf-8"}, {"p.css", "text/css; charset=utf-8"},
      {"p.json", "application/json"},          {"p.png", "image/png"},
      {"P.PNG", "image/png"},                  {"p.svg", "image/svg+xml"},
      {"p.ico", "image/x-icon"},               {"p.txt", "text/plain; charset=utf-8"},
      {"p.woff2", "font/woff2"},               {"noext", "application/octet-stream"},
  };
  for (auto const& c : cases) {
    // Each file is written just before its fetch; P.PNG shows that the extension is matched
    // without regard to case.
    writeFile(root + "/" + c.name, "x");
    EXPECT_EQ(headerOf(fetch(server.port, "GET", std::string("/") + c.name), "Content-Type"), c.type) << c.name;
  }
}

TEST_F(StaticFilesTest, HeadAndConditionalRequests) {
  std::string head = fetch(server.port, "HEAD", "/a.txt");
  EXPECT_EQ(head.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  // 9 is the length of "text file"; HEAD reports it but sends no body.
  EXPECT_EQ(headerOf(head, "Content-Length"), "9");
  EXPECT_EQ(bodyOf(head), "");

  std::string modified = headerOf(head, "Last-Modified");
  ASSERT_FALSE(modified.empty());
  // Sending back the server's own date counts as not modified, so 304 and no body.
  std::string again = fetch(server.port, "GET", "/a.txt", "If-Modified-Since: " + modified + "\r\n");
  EXPECT_EQ(again.rfind("HTTP/1.1 304 Not Modified\r\n", 0), 0u);
  EXPECT_EQ(bodyOf(again), "");
  std::string older = fetch(server.port, "GET", "/a.txt", "If-Modified-Since: Thu, 01 Jan 1998 00:00:00 GMT\r\n");
  EXPECT_EQ(bodyOf(older), "text file");
  std::string junk = fetch(server.port, "GET", "/a.txt", "If-Modified-Since: yesterday\r\n");
  // An older date and an unparsable one both fall back to the full file.
  EXPECT_EQ(bodyOf(junk), "text file");

  std::string post = fetch(server.port, "POST", "/a.txt", "Content-Length: 0\r\n");
  // POST on a file is refused with 405 rather than served.
  EXPECT_EQ(post.rfind("HTTP/1.1 405 Method Not Allowed\r\n", 0), 0u);
}

struct Escape {
  char const* label;
  char const* path;
};
// Lets gtest print a case by its label instead of its raw bytes.
std::ostream& operator<<(std::ostream& os, Escape const& e) { return os << e.label; }

class StaticFilesEscape : public StaticFilesTest, public testing::WithParamInterface<Escape> {};

TEST_P(StaticFilesEscape, NeverLeavesTheRoot) {
  std::string reply = fetch(server.port, "GET", GetParam().path);
  EXPECT_FALSE(reply.empty());
  // Any status but 200 passes; the next checks make sure no outside content leaked even in an
  // error body.
  EXPECT_NE(reply.rfind("HTTP/1.1 200", 0), 0u) << reply.substr(0, 40);
  EXPECT_EQ(reply.find("TOP-SECRET"), std::string::npos);
  // "root:" would begin a line of /etc/passwd.
  EXPECT_EQ(reply.find("root:"), std::string::npos);
}

// Labels double as test names, so they keep to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, StaticFilesEscape,
    testing::Values(Escape{"dotdot", "/../secret.txt"}, Escape{"dotdot_deep", "/sub/../../secret.txt"},
                    Escape{"dotdot_alone", "/.."}, Escape{"dot_then_dotdot", "/./../secret.txt"},
                    Escape{"encoded_dots", "/%2e%2e/secret.txt"}, Escape{"encoded_upper", "/%2E%2E/secret.txt"},
                    Escape{"encoded_slash", "/..%2fsecret.txt"}, Escape{"encoded_all", "/%2e%2e%2fsecret.txt"},
                    Escape{"double_encoded", "/%252e%252e/secret.txt"}, Escape{"backslash", "/..\\secret.txt"},
                    Escape{"encoded_backslash", "/..%5csecret.txt"}, Escape{"nul_byte", "/a.txt%00.html"},
                    Escape{"bad_escape", "/a%2"}, Escape{"etc_passwd", "/../../../../../../etc/passwd"},
                    Escape{"double_slash_root", "//etc/passwd"}, Escape{"link_to_file_outside", "/link"},
                    Escape{"link_to_dir_outside", "/dirlink/secret.txt"},
                    Escape{"link_dir_index", "/dirlink/"}, Escape{"not_absolute", "secret.txt"}),
    [](auto const& info) { return std::string(info.param.label); });

TEST(StaticFilesPaths, HttpDatesRoundTrip) {
  EXPECT_EQ(formatHttpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(parseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"), std::optional<std::time_t>(784111777));
  // Only the fixed GMT form parses; the dash form, an unknown month and an empty string give no
  // value.
  EXPECT_FALSE(parseHttpDate("Sunday, 06-Nov-94 08:49:37 GMT"));
  EXPECT_FALSE(parseHttpDate("Sun, 06 Foo 1994 08:49:37 GMT"));
  EXPECT_FALSE(parseHttpDate(""));
}

}  // namespace
