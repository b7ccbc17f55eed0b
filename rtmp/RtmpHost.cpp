/*
 * Owns one pusher per channel name behind a single mutex. Replacing, removing or destroying a
 * pusher stops its relay through the pusher's destructor while the lock is held.
 */
#include "rtmp/RtmpHost.h"

#include "rtmp/RtmpPusher.h"

namespace {
constexpr unsigned int kMaxPacketBuffer = 2048000;
}

RtmpHost::RtmpHost() = default;

RtmpHost::~RtmpHost() {
  std::lock_guard<std::mutex> lock(mutex_);
  pushers_.clear();  // each destructor stops its relay
}

int RtmpHost::add(char const* name, char const* rtspUrl, char const* rtmpUrl) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A null or empty RTMP URL only removes the pusher, leaving the channel with none.
  pushers_.erase(name);  // the old relay is gone before the new one exists
  if (rtmpUrl && rtmpUrl[0] != '\0')
    pushers_.emplace(name, std::make_unique<RtmpPusher>(rtspUrl, rtmpUrl, kMaxPacketBuffer));
  // Returns 1 whether or not a pusher was created.
  return 1;
}

void RtmpHost::remove(char const* name) {
  std::lock_guard<std::mutex> lock(mutex_);
  pushers_.erase(name);
}

RtmpPusher* RtmpHost::get(char const* name) {
  // Takes no lock itself.
  auto it = pushers_.find(name);
  return it == pushers_.end() ? nullptr : it->second.get();
}
