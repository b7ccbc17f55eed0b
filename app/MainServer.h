#pragma once
#include <memory>

#include "app/HostInfo.h"
#include "app/Settings.h"

class CloudHelper;
class HttpConnection;
class HttpHelper;
class HttpOnline;
class HttpServer;

// Top of the ownership tree: brings the components up in a fixed order.
class MainServer {
 public:
  explicit MainServer(Settings settings = Settings());
  ~MainServer();
  MainServer(MainServer const&) = delete;
  MainServer& operator=(MainServer const&) = delete;

  bool Start(HOST_INFO* info);
  void Stop();

  // The HTTP event handler; userData is the MainServer.
  static void http_handler(HttpConnection* c, int event, void* eventData, void* userData);

  HttpHelper* helper() { return helper_.get(); }
  HttpServer* httpServer() { return http_.get(); }

 private:
  Settings settings_;
  // Created cloud link first, HTTP server last; the destructor gives its
  // own teardown order.
  std::unique_ptr<CloudHelper> cloud_;
  std::unique_ptr<HttpHelper> helper_;
  std::unique_ptr<HttpOnline> online_;
  std::unique_ptr<HttpServer> http_;
};
