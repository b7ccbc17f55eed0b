/*
 * Owns a described session and one subsession per track, handed out in track order by
 * nextSubsession, and setSession restarts that walk.
 */
#include "rtmp/StreamClientState.h"

#include "rtmp/DummySink.h"

StreamClientState::~StreamClientState() {
  // The stream timer is cancelled only when a session was ever set.
  if (session_) loop_.unscheduleDelayedTask(streamTimerTask);
  subsessions_.clear();  // sinks go first, then the session they read
  session_.reset();
}

void StreamClientState::setSession(media::SdpSession session) {
  session_ = std::move(session);
  subsessions_.clear();
  for (auto const& track : session_->tracks) subsessions_.push_back(std::make_unique<RelaySubsession>(track));
  iterator_ = 0;
  subsession = nullptr;
}

RelaySubsession* StreamClientState::nextSubsession() {
  if (iterator_ >= subsessions_.size()) return nullptr;
  return subsessions_[iterator_++].get();
}
