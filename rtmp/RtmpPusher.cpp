/*
 * Wraps one RtmpRelay with the bookkeeping the pusher commands keep under the registry lock: a
 * timestamp that start and updateTime refresh, and a set of viewer client ids. stop() clears both.
 */
#include "rtmp/RtmpPusher.h"

#include "rtmp/RtmpRelay.h"

RtmpPusher::RtmpPusher(char const* rtspUrl, char const* rtmpUrl, unsigned int bufferSize)
    : relay_(std::make_unique<RtmpRelay>(rtspUrl ? rtspUrl : "", rtmpUrl ? rtmpUrl : "", bufferSize)) {}

RtmpPusher::~RtmpPusher() { stop(); }

void RtmpPusher::start() {
  if (relay_->running()) return;
  updateTime_ = std::time(nullptr);
  relay_->start();
}

void RtmpPusher::stop() {
  relay_->stop();
  updateTime_ = 0;
  viewers_.clear();
}

bool RtmpPusher::isRunning() const { return relay_->running(); }

void RtmpPusher::updateTime() { updateTime_ = std::time(nullptr); }

double RtmpPusher::getDiffTime() {
  // After construction or stop the timestamp is 0, so the first call starts the clock and reports
  // 0.
  if (updateTime_ < 1) {
    updateTime_ = std::time(nullptr);
    return 0;
  }
  std::time_t now = std::time(nullptr);
  // Updated at second 100 and read at 107, this gives 7. A clock that went backwards gives 0,
  // never a negative value.
  return updateTime_ < now ? std::difftime(now, updateTime_) : 0;
}

void RtmpPusher::addViewer(std::string const& clientId) { viewers_.insert(clientId); }
void RtmpPusher::removeViewer(std::string const& clientId) { viewers_.erase(clientId); }
