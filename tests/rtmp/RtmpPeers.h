#pragma once
// Real peers of the relay: nginx with its RTMP module (notifications to our
// endpoints), the GStreamer camera simulator, and ffprobe as an RTMP player.
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace vtx::test {

// nginx serving application "live" on 127.0.0.1:port, unprivileged files in
// a folder of its own, on_play/on_done/on_update posted to our HTTP port.
class NginxRtmp {
 public:
  explicit NginxRtmp(unsigned short httpPort);
  bool start();  // false when it does not listen within a few seconds
  // Fast shutdown: a graceful one would wait for our publisher to leave.
  void stop();
  unsigned short port() const { return port_; }
  std::string url(std::string const& stream) const;
  std::string log() const;

 private:
  TempDir dir_;
  unsigned short port_;
  std::unique_ptr<ChildProcess> process_;
};

// tests/peers/camera.py on 127.0.0.1:port with /aac (H.264 + AAC) and
// /pcmu (H.264 + PCMU); its log shows each RTSP request it receives.
class Camera {
 public:
  explicit Camera(unsigned short port = freePort());
  bool start();
  void stop();
  unsigned short port() const { return port_; }
  std::string url(std::string const& mount) const;
  std::string log() const { return process_ ? process_->log() : std::string(); }

 private:
  TempDir dir_;
  unsigned short port_;
  std::unique_ptr<ChildProcess> process_;
};

// What an RTMP player received: stream codecs and per-medium timestamps.
struct PlayerReport {
  std::vector<std::string> streams;                  // "h264", "aac,44100", "pcm_mulaw,8000"
  std::map<std::string, std::vector<long>> packets;  // "video"/"audio" -> pts in arrival order
  std::string raw;

  bool hasStream(std::string const& codec) const;
  // At least `count` packets whose timestamps never go back and do move on.
  bool increasing(std::string const& medium, size_t count) const;
};

// Plays `url` with ffprobe until `packets` packets arrived (bounded in time).
PlayerReport playRtmp(std::string const& url, int packets);

// How often `text` occurs in `log`.
size_t occurrences(std::string const& log, std::string const& text);

}  // namespace vtx::test
