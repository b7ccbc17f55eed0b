#pragma once
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "media/Sdp.h"
#include "media/net/EventLoop.h"
#include "rtmp/RelaySubsession.h"

// The pull client's walk over the session: the session built from the SDP,
// its subsessions, which one is being set up, and the stream timer of a
// source with a known duration.
class StreamClientState {
 public:
  explicit StreamClientState(media::EventLoop& loop) : loop_(loop) {}
  virtual ~StreamClientState();  // cancels the stream timer, closes the session
  StreamClientState(StreamClientState const&) = delete;
  StreamClientState& operator=(StreamClientState const&) = delete;

  // Builds the subsessions of a described session and starts the walk.
  void setSession(media::SdpSession session);
  bool hasSession() const { return session_.has_value(); }
  media::SdpSession const& session() const { return *session_; }
  std::vector<std::unique_ptr<RelaySubsession>>& subsessions() { return subsessions_; }

  // The next subsession of the walk, or null at its end.
  RelaySubsession* nextSubsession();

  RelaySubsession* subsession = nullptr;  // the one being set up
  media::EventLoop::TaskToken streamTimerTask = 0;
  double duration = 0;  // seconds; plus 2 once PLAY succeeded

 private:
  media::EventLoop& loop_;
  std::optional<media::SdpSession> session_;
  std::vector<std::unique_ptr<RelaySubsession>> subsessions_;
  std::size_t iterator_ = 0;
};
