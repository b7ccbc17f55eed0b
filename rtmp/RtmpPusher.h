#pragma once
#include <ctime>
#include <memory>
#include <set>
#include <string>

class RtmpRelay;

// Relays one channel's RTSP source to one RTMP server, on a thread of its
// own while it runs. Idle after construction and after every stop.
//
// start, stop, updateTime, getDiffTime and the viewer table are used by the
// pusher commands, which hold the registry's lock (RtmpHost::mutex()).
class RtmpPusher {
 public:
  RtmpPusher(char const* rtspUrl, char const* rtmpUrl, unsigned int bufferSize);
  ~RtmpPusher();
  RtmpPusher(RtmpPusher const&) = delete;
  RtmpPusher& operator=(RtmpPusher const&) = delete;

  void start();  // nothing when already running
  void stop();   // joins the thread, then closes both sides
  bool isRunning() const;

  void updateTime();
  double getDiffTime();  // seconds since start or the last update_play

  void addViewer(std::string const& clientId);
  void removeViewer(std::string const& clientId);
  unsigned viewerCount() const { return static_cast<unsigned>(viewers_.size()); }

 private:
  std::unique_ptr<RtmpRelay> relay_;  // the thread, its event loop and both connections
  std::set<std::string> viewers_;
  std::time_t updateTime_ = 0;
};
