#pragma once
#include <memory>

// The periodic online report: an HTTP GET to a fixed address, first once
// more than 120 seconds have passed after start, then once every interval.
class HttpOnline {
 public:
  HttpOnline();
  ~HttpOnline();

  void start(char const* url, int interval);
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
