#pragma once
#include <sys/time.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "media/net/EventLoop.h"
#include "rtmp/FlvFramePath.h"

class RelayRTSPClient;
class RtmpLink;
struct RelaySubsession;

// The moving part of a pusher: while it runs, a thread of its own with an
// event loop that connects to the RTMP server as a publisher, pulls the
// RTSP source and sends every frame as an FLV tag. Either side that fails
// is tried again every 5 seconds until stop().
//
// start() and stop() come from the command threads (serialised by the
// registry's lock); everything else runs on the relay's thread, and stop()
// touches the thread's objects only after joining it.
class RtmpRelay {
 public:
  RtmpRelay(std::string rtspUrl, std::string rtmpUrl, unsigned bufferSize);
  ~RtmpRelay();
  RtmpRelay(RtmpRelay const&) = delete;
  RtmpRelay& operator=(RtmpRelay const&) = delete;

  void start();  // nothing when already running
  void stop();   // joins the thread, then closes both sides
  bool running() const { return watch_.load() == 0; }

  static constexpr std::chrono::milliseconds kReconnectInterval{5000};
  static constexpr int kRtmpTimeoutSeconds = 5;

 private:
  static void doWork(RtmpRelay* relay);
  int connectRtmp(std::string const& url);
  bool isConnectRtmp() const;
  static void rtmpReconnect(void* relay);
  void connectRtspAsync(std::string const& url);
  static void rtspReconnect(void* relay);
  static void rtspDisconnect(void* relay);
  static void afterFrameOut(void* relay, unsigned char const* frame, unsigned frameSize,
                            RelaySubsession const* subsession, timeval presentationTime);

  std::string const rtspUrl_;
  std::string const rtmpUrl_;
  unsigned const bufferSize_;
  media::EventLoop loop_;  // outlives everything below that lives on it
  std::unique_ptr<RtmpLink> link_;
  std::unique_ptr<RelayRTSPClient> client_;
  FlvFramePath frames_;
  media::EventLoop::TaskToken rtspReconnectTask_ = 0;
  media::EventLoop::TaskToken rtmpReconnectTask_ = 0;
  bool replacingClient_ = false;  // the old client's last disconnect call is not a failure
  std::atomic<char> watch_{1};    // 1 stopped, 0 running; ends the loop
  std::thread thread_;
};
