#pragma once
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <thread>

#include "web/HttpHandler.h"
#include "web/StaticOptions.h"

// The HTTP server of the API and the web content: one thread with one event
// loop, listening on all interfaces. Requests are handled one at a time on
// that thread; a timer event reaches the handler every timerPeriod.
class HttpServer {
 public:
  // Bounds on what one client may cost. Change them before start().
  struct Limits {
    std::size_t header = 8 * 1024;                   // request line and headers
    std::size_t body = 1024 * 1024;
    std::chrono::milliseconds requestTimeout{30000};  // to receive one request, or to send one reply
    std::size_t maxConnections = 256;                 // further clients are closed at once
    std::chrono::milliseconds timerPeriod{10000};
  };
  enum class ListenState { Idle, Listening, Failed };

  HttpServer();
  ~HttpServer();
  HttpServer(HttpServer const&) = delete;
  HttpServer& operator=(HttpServer const&) = delete;

  StaticOptions& options() { return *options_; }
  Limits& limits() { return limits_; }

  // Starts the server thread unless it already runs (also after a failed
  // listen, until stop()). A failure to listen shows on that thread only.
  void start(unsigned short port, HttpHandler handler, void* userData);
  // Ends the loop, closes every connection and joins the thread.
  void stop();

  ListenState listenState() const { return state_.load(); }

 private:
  void doWork();

  std::unique_ptr<StaticOptions> options_;
  std::atomic<int> running_{0};
  unsigned short port_ = 0;
  HttpHandler handler_ = nullptr;
  std::unique_ptr<std::thread> thread_;
  void* userData_ = nullptr;
  Limits limits_;
  std::atomic<ListenState> state_{ListenState::Idle};
};
