#pragma once
// One benchmark viewer on a thread of its own: DESCRIBE, SETUP of the video
// track over TCP, PLAY, then it reads media and sends GET_PARAMETER as its
// keep-alive until stopped.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

class FanoutViewer {
 public:
  FanoutViewer(unsigned short port, std::string streamName);
  ~FanoutViewer();

  bool playing() const { return playing_; }
  bool failed() const { return failed_; }
  std::uint64_t mediaBytes() const { return mediaBytes_; }

 private:
  void run();
  bool exchange(std::string const& request, std::string& response);
  void consume(std::string& buffer);

  unsigned short port_;
  std::string url_;
  int fd_ = -1;
  unsigned cseq_ = 0;
  std::string session_;
  std::atomic<bool> playing_{false};
  std::atomic<bool> failed_{false};
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> mediaBytes_{0};
  std::thread thread_;
};
