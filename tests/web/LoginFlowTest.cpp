// The login flow against the whole HTTP side of the main server: a real
// data.db in a temporary working directory and curl as the client.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <memory>
#include <regex>

#include "WebTestSupport.h"
#include "app/HostInfo.h"
#include "app/MainServer.h"

namespace {

using namespace vtx::test;
using namespace std::chrono_literals;

// The initial administrator logs in with the MD5 digest of "admin".
constexpr char kAdminPwd[] = "21232f297a57a5a743894a0e4a801fc3";

// Exact bytes of the refusal for a protected route without a session; the chunk size 1d is hex for
// the 29-byte JSON body after it.
std::string const kUnauthorized =
    "HTTP/1.1 401 Unauthorized\r\n"
    "content-type:application/json; charset=utf-8\r\n"
    "Transfer-Encoding: chunked\r\n"
    "Access-Control-Allow-Origin:*\r\n"
    "Connection:close\r\n\r\n"
    "1d\r\n{ \"message\": \"unauthorized\" }\r\n0\r\n\r\n";

// Each test runs its own MainServer in a fresh temporary directory and then returns to the
// previous working directory, so tests share no database or sessions.
class LoginFlowTest : public testing::Test {
 protected:
  void SetUp() override {
    // Most requests go through curl, so without it the whole test is skipped rather than failed.
    if (!haveProgram("curl")) GTEST_SKIP() << "curl not installed";
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // Saved before the chdir so TearDown can return; it stays empty when SetUp stopped earlier,
    // and TearDown then leaves the directory alone.
    oldDir = cwd;
    // The server opens data.db and ./www in its working directory.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    mkdir("www", 0755);
    // This content is what the last check of PathsOutsideTheRouteTable expects as the body for
    // "/".
    writeFile("www/index.html", "management");
    Settings settings;
    settings.reportHost.clear();
    server = std::make_unique<MainServer>(settings);
    HOST_INFO info{freePort(), freePort(), false};
    // Requests go to the port stored in info.http; waitForPort covers a server that starts
    // accepting only after Start returns.
    port = static_cast<unsigned short>(info.http);
    ASSERT_TRUE(server->Start(&info));
    ASSERT_TRUE(waitForPort(port, 5s));
  }
  void TearDown() override {
    // SetUp may have been skipped or failed before the server was made, so it is stopped only when
    // present.
    if (server) server->Stop();
    server.reset();
    if (!oldDir.empty()) {
      EXPECT_EQ(chdir(oldDir.c_str()), 0);
    }
  }

  // Single quotes because curl runs through a shell, where ? and & in a query would otherwise be
  // interpreted.
  std::string url(std::string const& path) const { return "'http://127.0.0.1:" + std::to_string(port) + path + "'"; }
  // Headers and body of a POST with curl, sharing the cookie jar.
  std::string post(std::string const& path, std::string const& body) {
    // -b sends and -c rewrites the same jar, so a cookie set by one call goes out with the next;
    // -i keeps status line and headers in the output.
    return curl("-i -b " + dir.file("jar") + " -c " + dir.file("jar") + " --data-raw '" + body + "' " + url(path));
  }
  std::string cookieInJar() {
    std::string jar = readFile(dir.file("jar"));
    std::smatch m;
    // The jar is tab-separated with the cookie name followed by its value, so the hex after the
    // vtx field is the session id; empty when no such line exists.
    return std::regex_search(jar, m, std::regex("\tvtx\t([0-9a-f]+)")) ? m[1].str() : "";
  }
  static std::string body(std::string const& reply) {
    std::size_t at = reply.find("\r\n\r\n");
    return at == std::string::npos ? "" : reply.substr(at + 4);
  }

  TempDir dir;
  std::string oldDir;
  std::unique_ptr<MainServer> server;
  unsigned short port = 0;
};

// Every refused login must answer 400 with a reason and set no cookie; over-long values are
// reported with the same message as missing ones.
TEST_F(LoginFlowTest, RefusedLoginsSayWhy) {
  std::string const pwd = kAdminPwd;
  struct {
    char const* label;
    std::string body;
    char const* message;
  } const cases[] = {
      {"no_user", "pwd=" + pwd, "user not allow empty."},
      {"empty_user", "user=&pwd=" + pwd, "user not allow empty."},
      {"user_too_long", "user=" + std::string(20, 'a') + "&pwd=" + pwd, "user not allow empty."},
      {"no_pwd", "user=admin", "pwd not allow empty."},
      {"pwd_too_long", "user=admin&pwd=" + std::string(50, 'a'), "pwd not allow empty."},
      {"wrong_pwd", "user=admin&pwd=admin", "user login failed."},
      {"user_in_other_case", "user=ADMIN&pwd=" + pwd, "user login failed."},
      {"unknown_user", "user=nobody&pwd=" + pwd, "user login failed."},
  };
  for (auto const& c : cases) {
    std::string reply = post("/api/login", c.body);
    // rfind at position 0 matches only at the very start, so this checks the first line of the
    // reply.
    EXPECT_EQ(reply.rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u) << c.label;
    EXPECT_EQ(body(reply), std::string("{ \"message\": \"") + c.message + "\" }") << c.label;
    EXPECT_EQ(reply.find("Set-Cookie"), std::string::npos) << c.label;
  }
  // Variables in the query string are not looked at.
  std::string reply = curl("-i -X POST " + url("/api/login?user=admin&pwd=" + pwd));
  // curl -X POST without --data sends an empty body, so the form has no user and the first check
  // fails.
  EXPECT_EQ(body(reply), "{ \"message\": \"user not allow empty.\" }");
}

TEST_F(LoginFlowTest, LoginReplyCarriesTheCookieByteForByte) {
  std::string form = std::string("user=admin&pwd=") + kAdminPwd;
  std::string wire = "POST /api/login HTTP/1.1\r\nHost: a\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                     "Content-Length: " + std::to_string(form.size()) + "\r\n\r\n" + form;
  // Sent raw instead of through curl so the exact header order and spelling can be compared.
  std::string reply = vtx::test::exchange(port, wire);
  // The cookie must be nonzero hex without a leading zero and at most 16 digits, a 64-bit value;
  // 13 is hex for the 19-byte body.
  EXPECT_TRUE(std::regex_match(reply, std::regex("HTTP/1\\.1 200 OK\r\n"
                                                 "content-type:application/json; charset=utf-8\r\n"
                                                 "Transfer-Encoding: chunked\r\n"
                                                 "Set-Cookie: vtx=[1-9a-f][0-9a-f]{0,15}; path=/\r\n"
                                                 "Access-Control-Allow-Origin:\\*\r\n"
                                                 "Connection:close\r\n\r\n"
                                                 "13\r\n\\{ \"message\": \"ok\" \\}\r\n0\r\n\r\n")))
      << reply;
}

TEST_F(LoginFlowTest, SessionOpensProtectedRoutesUntilLogout) {
  std::string const cluster = "/api/cluster/get";
  EXPECT_EQ(vtx::test::exchange(port, "GET " + cluster + " HTTP/1.1\r\nHost: a\r\n\r\n"), kUnauthorized);

  std::string login = post("/api/login", std::string("user=admin&pwd=") + kAdminPwd);
  EXPECT_EQ(login.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << login;
  std::string cookie = cookieInJar();
  ASSERT_FALSE(cookie.empty());
  // The id curl stored must be the one sent in Set-Cookie.
  EXPECT_NE(login.find("Set-Cookie: vtx=" + cookie + "; path=/\r\n"), std::string::npos);

  std::string get = curl("-i -b " + dir.file("jar") + " " + url(cluster));
  EXPECT_EQ(get.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << get;

  // A login that carries a live cookie keeps that session, whoever logs in.
  std::string again = post("/api/login", std::string("user=admin&pwd=") + kAdminPwd);
  // The jar sends the current cookie, so the same id comes back instead of a new one.
  EXPECT_NE(again.find("Set-Cookie: vtx=" + cookie + "; path=/\r\n"), std::string::npos) << again;

  // A foreign cookie value is no session.
  std::string forged = curl("-i -H 'Cookie: vtx=1234abcd' " + url(cluster));
  // Only the status line is compared here, not the body.
  EXPECT_EQ(forged.rfind("HTTP/1.1 401 Unauthorized\r\n", 0), 0u);

  // Logout answers ok with or without a session, by any method, and leaves the cookie alone.
  std::string logout = curl("-i -X GET -b " + dir.file("jar") + " " + url("/api/logout"));
  EXPECT_EQ(logout.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_EQ(body(logout), "{ \"message\": \"ok\" }");
  EXPECT_EQ(logout.find("Set-Cookie"), std::string::npos);
  // The session is already gone, and logout still answers ok.
  std::string stale = curl("-i -X POST -b " + dir.file("jar") + " " + url("/api/logout"));
  EXPECT_EQ(body(stale), "{ \"message\": \"ok\" }");

  std::string after = curl("-i -b " + dir.file("jar") + " " + url(cluster));
  // The jar still holds the old cookie, yet it is refused, so logout ended the session on the
  // server.
  EXPECT_EQ(after.rfind("HTTP/1.1 401 Unauthorized\r\n", 0), 0u) << after;
}

TEST_F(LoginFlowTest, VersionAnswersWithoutASession) {
  // No cookie is sent; 25 is hex for the 37-byte JSON body.
  EXPECT_EQ(vtx::test::exchange(port, "POST /api/version HTTP/1.1\r\nHost: a\r\nContent-Length: 0\r\n\r\n"),
            "HTTP/1.1 200 OK\r\n"
            "content-type:application/json; charset=utf-8\r\n"
            "Transfer-Encoding: chunked\r\n"
            "Access-Control-Allow-Origin:*\r\n"
            "Connection:close\r\n\r\n"
            "25\r\n{ \"version\":\"1.5.0\",\"message\": \"ok\" }\r\n0\r\n\r\n");
}

// Route matching is exact: a trailing slash, other case or an encoded space miss the API and reach
// the file side, which answers without JSON.
TEST_F(LoginFlowTest, PathsOutsideTheRouteTableGoToTheFiles) {
  struct {
    char const* path;
    char const* statusLine;
  } const cases[] = {
      {"/", "HTTP/1.1 200 OK"},
      {"/api/login/", "HTTP/1.1 404 Not Found"},
      {"/API/LOGIN", "HTTP/1.1 404 Not Found"},
      {"/api/login%20", "HTTP/1.1 404 Not Found"},
      {"/api", "HTTP/1.1 404 Not Found"},
  };
  for (auto const& c : cases) {
    // No Host header is sent; the file side still answers.
    std::string reply = vtx::test::exchange(port, std::string("GET ") + c.path + " HTTP/1.1\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(reply.substr(0, reply.find("\r\n")), c.statusLine) << c.path;
    EXPECT_EQ(reply.find("application/json"), std::string::npos) << c.path;
  }
  // An HTTP/1.0 request for the root gets the index.html written in SetUp.
  EXPECT_EQ(body(vtx::test::exchange(port, "GET / HTTP/1.0\r\n\r\n")), "management");
}

}  // namespace
