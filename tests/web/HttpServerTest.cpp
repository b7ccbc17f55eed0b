/*
 * Runs a real HttpServer through TestServer and talks to it over loopback with exchange, which
 * returns when the server closes the connection or the timeout runs out. blockHandler answers
 * according to the path. The tests check replies byte for byte, pipelining and keep-alive, closing
 * of requests nobody answers, error replies to bad input, the request fields passed to the
 * handler, the request timeout, the connection limit, timer events, stop and restart, and a port
 * that is already taken.
 */
#include "web/HttpServer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "WebTestSupport.h"
#include "web/HttpReply.h"

namespace {

using namespace vtx::test;
using namespace std::chrono_literals;

std::string get(std::string const& path, std::string const& extra = "") {
  // `extra` must be whole header lines, each ending in CRLF. The final CRLF ends the request head.
  return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}

// Replies with a fixed block chosen by the path, like the API handlers do.
void blockHandler(HttpConnection* c, int event, HttpRequest const* req) {
  // Other events also reach the handler, and timer events come with a null request, so req is used
  // only for request events.
  if (event != HTTP_EVENT_REQUEST) return;
  struct {
    char const* path;
    char const* block;
  } const blocks[] = {{"/200", kReply200}, {"/400", kReply400}, {"/401", kReply401},
                      {"/404", kReply404}, {"/503", kReply503}};
  for (auto const& b : blocks) {
    // sendApiReply returns void, and `return f()` is allowed in a void function.
    if (req->uri == b.path) return sendApiReply(c, b.block, messageBody("ok"));
  }
  if (req->uri == "/keep") {
    // This reply uses Content-Length and asks for no close, so the server may keep the connection
    // open for the next request.
    c->send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  }
  // Any other path gets no reply at all.
}

class HttpServerTest : public testing::Test {
 protected:
  // If the start fails, the ASSERT in SetUp stops the test before its body runs.
  void SetUp() override { ASSERT_TRUE(server.start()); }
  TestServer server{blockHandler};
};

TEST_F(HttpServerTest, ApiBlocksGoOutByteForByte) {
  struct {
    char const* path;
    char const* statusLine;
  } const cases[] = {{"/200", "HTTP/1.1 200 OK"},
                     {"/400", "HTTP/1.1 400 Bad Request"},
                     {"/401", "HTTP/1.1 401 Unauthorized"},
                     {"/404", "HTTP/1.1 404 NOT FOUND"},
                     {"/503", "HTTP/1.1 503 Service Unavailable"}};
  for (auto const& c : cases) {
    // The reply ends with the connection: exchange returns when the server closes.
    std::string reply = vtx::test::exchange(server.port, get(c.path));
    // The chunk size 13 is hex for the 19 bytes of `{ "message": "ok" }`. These blocks carry no
    // Set-Cookie line.
    EXPECT_EQ(reply, std::string(c.statusLine) +
                         "\r\ncontent-type:application/json; charset=utf-8\r\n"
                         "Transfer-Encoding: chunked\r\n"
                         "Access-Control-Allow-Origin:*\r\n"
                         "Connection:close\r\n\r\n"
                         "13\r\n{ \"message\": \"ok\" }\r\n"
                         "0\r\n\r\n")
        << c.path;
  }
}

TEST_F(HttpServerTest, KeepsTheConnectionForPipelinedRequestsUntilClose) {
  // The server answers all three requests in order and closes only after the one that asks for
  // close, which ends the exchange.
  std::string reply = vtx::test::exchange(server.port, get("/keep") + get("/keep") + get("/keep", "Connection: close\r\n"));
  std::string one = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
  EXPECT_EQ(reply, one + one + one);
  // HTTP/1.0 without keep-alive closes after one reply.
  EXPECT_EQ(vtx::test::exchange(server.port, "GET /keep HTTP/1.0\r\n\r\n" + get("/keep")), one);
}

TEST_F(HttpServerTest, RequestWithoutReplyIsClosedInsteadOfHanging) {
  auto started = std::chrono::steady_clock::now();
  // blockHandler sends nothing for /nothing. The server must close on its own within 3 s, well
  // under exchange's 5 s default.
  EXPECT_EQ(vtx::test::exchange(server.port, get("/nothing")), "");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
}

// Error replies use "Connection: close" with a space, unlike the "Connection:close" in the API
// blocks.
TEST_F(HttpServerTest, OversizedOrMalformedRequestsGetAnErrorAndTheServerGoesOn) {
  struct {
    char const* label;
    std::string wire;
    char const* statusLine;
  } const cases[] = {
      {"garbage", std::string("\x16\x03\x01\x00\xff\r\n\r\n", 8), "HTTP/1.1 400 Bad Request\r\n"},
      {"huge_header", "GET / HTTP/1.1\r\nX-Fill: " + std::string(20000, 'a') + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
      {"huge_body", "POST /200 HTTP/1.1\r\nContent-Length: 2000000\r\n\r\n" + std::string(100000, 'b'),
       "HTTP/1.1 413 Payload Too Large\r\n"},
  };
  // Each case goes past a server limit or is not valid HTTP, and must get its status line first.
  for (auto const& c : cases) {
    std::string reply = vtx::test::exchange(server.port, c.wire);
    EXPECT_EQ(reply.rfind(c.statusLine, 0), 0u) << c.label << ": " << reply.substr(0, 60);
    EXPECT_NE(reply.find("Connection: close\r\n"), std::string::npos) << c.label;
  }
  // A normal request still works afterwards, so the bad input did not stop the server.
  EXPECT_EQ(vtx::test::exchange(server.port, get("/200")).rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
}

TEST(HttpServer, HandsTheRequestOverAsReceived) {
  std::mutex lock;
  HttpRequest seen;
  // The handler runs on the server thread, so `seen` is guarded by the mutex.
  TestServer server([&](HttpConnection* c, int event, HttpRequest const* req) {
    if (event != HTTP_EVENT_REQUEST) return;
    std::lock_guard<std::mutex> guard(lock);
    seen = *req;
    sendApiReply(c, kReply200, messageBody("ok"));
  });
  ASSERT_TRUE(server.start());
  std::string wire = "POST /api/x?a=1 HTTP/1.1\r\nHost: h\r\nCookie: vtx=1\r\nContent-Length: 7\r\n\r\nuser=ab";
  // The handler copies the request before it sends the reply, so `seen` is filled once a reply has
  // arrived.
  ASSERT_NE(vtx::test::exchange(server.port, wire), "");
  std::lock_guard<std::mutex> guard(lock);
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.uri, "/api/x");
  EXPECT_EQ(seen.query, "a=1");
  EXPECT_EQ(seen.body, "user=ab");
  EXPECT_EQ(seen.raw, wire);
  // remoteAddress holds the peer as a dotted IPv4 string.
  EXPECT_EQ(seen.remoteAddress, "127.0.0.1");
}

TEST(HttpServer, LargeBodyFromARealClientArrivesWhole) {
  if (!haveProgram("curl")) GTEST_SKIP() << "curl not installed";
  TestServer server([](HttpConnection* c, int event, HttpRequest const* req) {
    // The reply body is the body length in decimal, so the test can compare it with the size it
    // sent.
    if (event == HTTP_EVENT_REQUEST) sendApiReply(c, kReply200, std::to_string(req->body.size()));
  });
  ASSERT_TRUE(server.start());
  TempDir dir;
  writeFile(dir.file("body"), std::string(300000, 'x'));
  // curl asks for "100 Continue" before a body this size.
  std::string out = curl("--data-binary @" + dir.file("body") + " http://127.0.0.1:" + std::to_string(server.port) + "/");
  EXPECT_EQ(out, "300000");
}

TEST(HttpServer, SlowClientIsCutAfterTheRequestTimeout) {
  TestServer server(blockHandler);
  // Limits are changed before start().
  server.server.limits().requestTimeout = 300ms;
  ASSERT_TRUE(server.start());
  auto started = std::chrono::steady_clock::now();
  // The request head never ends. The server must drop the connection after about 300 ms; the 250
  // ms lower bound leaves room for timing slack, and the 3 s upper bound is well under exchange's
  // 5 s.
  EXPECT_EQ(vtx::test::exchange(server.port, "GET /200 HTTP/1.1\r\nHost:", 5s), "");
  auto elapsed = std::chrono::steady_clock::now() - started;
  EXPECT_GE(elapsed, 250ms);
  EXPECT_LT(elapsed, 3s);
}

TEST(HttpServer, ClientsBeyondTheLimitAreClosed) {
  TestServer server(blockHandler);
  server.server.limits().maxConnections = 2;
  ASSERT_TRUE(server.start());
  // waitForPort's probe connection may still be counted for a moment.
  std::this_thread::sleep_for(100ms);
  auto connectIdle = [&] {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(server.port);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    return fd;
  };
  // Two idle connections fill the limit of 2.
  int a = connectIdle();
  int b = connectIdle();
  std::this_thread::sleep_for(100ms);
  // The kernel accepts a third connection, but the server closes it without a reply, so exchange
  // gets "".
  EXPECT_EQ(vtx::test::exchange(server.port, get("/200"), 2s), "");
  close(a);
  // After a is closed, the server may notice only a little later, so the request is retried until
  // a reply comes.
  EXPECT_TRUE(eventually([&] { return !vtx::test::exchange(server.port, get("/200"), 2s).empty(); }, 3s));
  close(b);
}

TEST(HttpServer, TimerEventsArriveOnTheServerThread) {
  std::atomic<int> ticks{0};
  TestServer server([&](HttpConnection*, int event, HttpRequest const* req) {
    // Counts only timer events, which come with no request.
    if (event == HTTP_EVENT_TIMER && req == nullptr) ++ticks;
  });
  server.server.limits().timerPeriod = 50ms;
  ASSERT_TRUE(server.start());
  // With a 50 ms period, three ticks should arrive well within 3 s.
  EXPECT_TRUE(eventually([&] { return ticks.load() >= 3; }, 3s));
}

TEST(HttpServer, StopClosesConnectionsAndAllowsARestart) {
  TestServer server(blockHandler);
  // Captures stdout to check the server's start message.
  testing::internal::CaptureStdout();
  ASSERT_TRUE(server.start());
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed, "Starting web server on port " + std::to_string(server.port) + "\n");

  std::atomic<bool> done{false};
  std::string idleReply = "unset";
  std::thread idle([&] {
    // The head lacks its final CRLF, so this connection stays idle until stop() closes it.
    idleReply = vtx::test::exchange(server.port, "GET /200 HTTP/1.1\r\n", 5s);
    done = true;
  });
  std::this_thread::sleep_for(100ms);
  // stop() must close open connections, which lets the idle exchange return "" long before its 5 s
  // timeout.
  server.server.stop();
  EXPECT_TRUE(eventually([&] { return done.load(); }, 2s));
  idle.join();
  EXPECT_EQ(idleReply, "");
  // After stop nothing listens on the port, so the connect fails and exchange returns "".
  EXPECT_EQ(vtx::test::exchange(server.port, get("/200"), 1s), "");
  // This start takes the port, a handler with the (connection, event, void*, void*) signature and
  // a null last argument, and it binds the same port again.
  server.server.start(server.port, [](HttpConnection* c, int, void*, void*) { sendApiReply(c, kReply200, "x"); },
                      nullptr);
  ASSERT_TRUE(waitForPort(server.port, 5s));
  EXPECT_EQ(vtx::test::exchange(server.port, get("/")).rfind("HTTP/1.1 200 OK", 0), 0u);
}

TEST(HttpServer, TakenPortIsReportedAndNothingElseHappens) {
  // Someone else listens on all interfaces at the port.
  int holder = socket(AF_INET, SOCK_STREAM, 0);
  // Port 0 in addr makes bind choose a free port, which the test then reads back with getsockname.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(holder, 4), 0);
  socklen_t len = sizeof addr;
  getsockname(holder, reinterpret_cast<sockaddr*>(&addr), &len);
  unsigned short port = ntohs(addr.sin_port);

  HttpServer server;
  testing::internal::CaptureStdout();
  server.start(port, [](HttpConnection*, int, void*, void*) {}, nullptr);
  // A listener failure shows up asynchronously in listenState, so the test polls for it.
  bool failed = eventually([&] { return server.listenState() == HttpServer::ListenState::Failed; }, 5s);
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(failed);
  EXPECT_EQ(printed, "Failed to create listener\n");
  // Still marked as running: a second start does nothing until a stop.
  server.start(port, [](HttpConnection*, int, void*, void*) {}, nullptr);
  EXPECT_EQ(server.listenState(), HttpServer::ListenState::Failed);
  // stop() is what clears the running state; holder is closed afterwards to free the port.
  server.stop();
  close(holder);
}

}  // namespace
