#pragma once
#include <chrono>
#include <ctime>
#include <functional>
#include <memory>

// The periodic online report: an HTTP GET to a fixed address, first once
// more than 120 seconds have passed after start, then once every interval.
// It runs on a thread of its own and reads nothing back.
class HttpOnline {
 public:
  // What the report thread waits on. Tests put in their own clock and a
  // shorter first delay and poll period.
  struct Timing {
    std::function<time_t()> clock = [] { return std::time(nullptr); };
    int firstDelay = 120;                        // seconds before the first report
    std::chrono::milliseconds poll{1000};        // how often the thread looks at the clock
    std::chrono::milliseconds requestTimeout{10000};  // connect, send and reply together
  };

  HttpOnline();
  explicit HttpOnline(Timing timing);
  ~HttpOnline();
  HttpOnline(HttpOnline const&) = delete;
  HttpOnline& operator=(HttpOnline const&) = delete;

  // Starts reporting to url (host[:port]/path?query, plain HTTP) every
  // interval seconds, at least 2. Does nothing while already running.
  void start(char const* url, int interval);
  // Stops reporting and waits for the thread; a request in flight is dropped.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
