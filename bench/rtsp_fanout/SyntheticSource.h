#pragma once
// A stand-in camera for the fan-out benchmark: an RTSP server on 127.0.0.1
// with one H.264 track that, once played, sends fragmented NAL units at a
// fixed bitrate interleaved on the RTSP connection (25 frames a second,
// one write per frame) and a sender report every second. One connection
// at a time; a new one replaces the old.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

class SyntheticSource {
 public:
  explicit SyntheticSource(unsigned bitsPerSecond);
  ~SyntheticSource();

  unsigned short port() const { return port_; }
  std::string url() const;
  std::uint64_t bytesSent() const { return bytesSent_; }

 private:
  void run();
  bool handleRequests(std::string& buffer);
  void sendFrame();
  void sendSenderReport();
  void sendAll(std::string const& bytes);

  unsigned bytesPerFrame_;
  int listener_ = -1;
  int connection_ = -1;
  unsigned short port_ = 0;
  bool playing_ = false;
  std::uint16_t sequence_ = 0;
  std::uint32_t timestamp_ = 0;
  unsigned frames_ = 0;
  std::atomic<std::uint64_t> bytesSent_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};
