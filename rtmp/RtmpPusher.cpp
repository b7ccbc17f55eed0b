// Placeholder relay until the RTMP relay lands: tracks state, moves no media.
#include "rtmp/RtmpPusher.h"

struct RtmpPusher::Relay {
  bool running = false;
};

RtmpPusher::RtmpPusher(char const* rtspUrl, char const* rtmpUrl, unsigned int)
    : relay_(std::make_unique<Relay>()), rtspUrl_(rtspUrl), rtmpUrl_(rtmpUrl) {}

RtmpPusher::~RtmpPusher() { stop(); }

void RtmpPusher::start() {
  if (relay_->running) return;
  relay_->running = true;
  updateTime_ = std::time(nullptr);
}

void RtmpPusher::stop() {
  relay_->running = false;
  updateTime_ = 0;
  viewers_.clear();
}

bool RtmpPusher::isRunning() const { return relay_->running; }

void RtmpPusher::updateTime() { updateTime_ = std::time(nullptr); }

double RtmpPusher::getDiffTime() {
  if (updateTime_ < 1) {
    updateTime_ = std::time(nullptr);
    return 0;
  }
  std::time_t now = std::time(nullptr);
  return updateTime_ < now ? std::difftime(now, updateTime_) : 0;
}

void RtmpPusher::addViewer(std::string const& clientId) { viewers_.insert(clientId); }
void RtmpPusher::removeViewer(std::string const& clientId) { viewers_.erase(clientId); }
