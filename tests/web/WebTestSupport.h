#pragma once
// An HttpServer on a free loopback port whose events go to a std::function,
// and a way to run curl against it.
#include <cstdio>
#include <functional>
#include <string>

#include "support/TestSupport.h"
#include "web/HttpConnection.h"
#include "web/HttpRequest.h"
#include "web/HttpServer.h"

namespace vtx::test {

class TestServer {
 public:
  using Handler = std::function<void(HttpConnection* c, int event, HttpRequest const* req)>;

  explicit TestServer(Handler handler) : handler_(std::move(handler)) {}
  ~TestServer() { server.stop(); }

  // Starts and waits until the port accepts connections.
  bool start() {
    port = freePort();
    server.start(port, &TestServer::dispatch, this);
    return waitForPort(port, std::chrono::seconds(5));
  }

  HttpServer server;
  unsigned short port = 0;

 private:
  static void dispatch(HttpConnection* c, int event, void* data, void* user) {
    static_cast<TestServer*>(user)->handler_(c, event, static_cast<HttpRequest const*>(data));
  }
  Handler handler_;
};

// Runs curl with the given arguments (bounded in time); returns its stdout.
inline std::string curl(std::string const& args) {
  std::string cmd = "curl -s --max-time 5 " + args + " 2>/dev/null";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

}  // namespace vtx::test
