#pragma once
// One viewer's RTSP session on the server: the published session it is
// attached to and one stream per track it set up. A server class on top of
// the core may derive from it to keep more per session.
#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "media/TransportHeader.h"
#include "media/net/EventLoop.h"
#include "media/net/PacketSink.h"
#include "media/net/PublishedSession.h"

namespace media {

class RtspServerConnection;

class ServerSession {
 public:
  struct Stream {
    PublishedTrack* track = nullptr;
    std::unique_ptr<PacketSink> sink;            // null once its connection is gone
    RtspServerConnection* connection = nullptr;  // RTP over that RTSP connection
    ChannelPair channels;
    bool playing = false;
  };

  ServerSession(std::uint32_t id, PublishedSession& published);
  virtual ~ServerSession();
  ServerSession(ServerSession const&) = delete;
  ServerSession& operator=(ServerSession const&) = delete;

  std::uint32_t id() const { return id_; }
  std::string idText() const;  // as in the Session header
  PublishedSession& published() const { return published_; }

  // Sets up (or re-sets up) the track's stream with a new delivery.
  Stream& setStream(PublishedTrack& track, std::unique_ptr<PacketSink> sink, RtspServerConnection* connection,
                    ChannelPair channels);
  Stream* stream(PublishedTrack const* track) const;
  Stream* streamOn(RtspServerConnection const& connection, std::uint8_t channel) const;
  std::vector<Stream*> streams() const;
  bool hasStreams() const { return !streams_.empty(); }
  // Channels this session uses on a connection.
  std::set<std::uint8_t> channelsOn(RtspServerConnection const& connection) const;
  bool streamsOver(RtspServerConnection const& connection) const;

  // `only` null: every stream.
  void play(PublishedTrack const* only);
  void pause(PublishedTrack const* only);
  void removeStream(PublishedTrack const& track);
  // The connection is closing: its streams stop, the session stays.
  void dropConnection(RtspServerConnection const& connection);
  // Lets every track go; the last viewer of a track closes its stream.
  void releaseStreams();

  void noteActivity() { lastActivity_ = std::chrono::steady_clock::now(); }
  std::chrono::steady_clock::time_point lastActivity() const { return lastActivity_; }
  EventLoop::TaskToken& reclaimTimer() { return reclaimTimer_; }

 private:
  std::uint32_t id_;
  PublishedSession& published_;
  std::vector<std::unique_ptr<Stream>> streams_;
  std::chrono::steady_clock::time_point lastActivity_ = std::chrono::steady_clock::now();
  EventLoop::TaskToken reclaimTimer_ = 0;
};

}  // namespace media
