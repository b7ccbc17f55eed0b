#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <string>

class RtmpPusher;

// The pusher registry: one idle RTMP pusher per channel that has an RTMP
// URL, keyed by channel name (case-sensitive).
//
// One mutex serialises every user of the registry and of the pushers it
// hands out: the HTTP thread (pusher commands, channel API) and the MQTT
// callback threads (remote commands). add() and remove() take it
// themselves; get() and any use of the pusher it returns need the caller to
// hold mutex() for the whole use (PusherCommands does this).
class RtmpHost {
 public:
  RtmpHost();
  ~RtmpHost();
  RtmpHost(RtmpHost const&) = delete;
  RtmpHost& operator=(RtmpHost const&) = delete;

  int add(char const* name, char const* rtspUrl, char const* rtmpUrl);
  void remove(char const* name);
  RtmpPusher* get(char const* name);  // caller holds mutex()

  std::mutex& mutex() { return mutex_; }

 private:
  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<RtmpPusher>> pushers_;
};
