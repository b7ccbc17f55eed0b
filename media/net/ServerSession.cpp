/*
 * Keeps one viewer session's per-track streams and keeps each PublishedTrack in step with them. A
 * new stream attaches the session as a viewer of its track once; play and pause add and remove the
 * stream's sink as a destination of the track; removing a stream or releasing them all removes the
 * destination and detaches the viewer. Streams are heap-allocated so the Stream pointers handed
 * out stay valid while other streams are added or erased. The destructor releases every stream, so
 * destroying a session always lets go of its tracks.
 */
#include "media/net/ServerSession.h"

#include <algorithm>
#include <cstdio>

namespace media {

ServerSession::ServerSession(std::uint32_t id, PublishedSession& published) : id_(id), published_(published) {}

ServerSession::~ServerSession() { releaseStreams(); }

// Eight zero-padded uppercase hex digits plus the terminator fill the 9-byte buffer; an id of
// 0x1A2B becomes "00001A2B".
std::string ServerSession::idText() const {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", id_);
  return text;
}

ServerSession::Stream& ServerSession::setStream(PublishedTrack& track, std::unique_ptr<PacketSink> sink,
                                                RtspServerConnection* connection, ChannelPair channels) {
  // On a re-setup the old sink is removed from a playing track before the move assignment destroys
  // it, and the new sink is added afterwards. attachViewer is not called again, so a track counts
  // each session once.
  if (Stream* existing = stream(&track)) {
    if (existing->playing && existing->sink) track.removeDestination(existing->sink.get());
    existing->sink = std::move(sink);
    existing->connection = connection;
    existing->channels = channels;
    if (existing->playing && existing->sink) track.addDestination(existing->sink.get());
    return *existing;
  }
  // A new stream starts not playing; its sink receives nothing until play().
  auto added = std::make_unique<Stream>();
  added->track = &track;
  added->sink = std::move(sink);
  added->connection = connection;
  added->channels = channels;
  streams_.push_back(std::move(added));
  Stream& result = *streams_.back();
  track.attachViewer(id_);
  return result;
}

ServerSession::Stream* ServerSession::stream(PublishedTrack const* track) const {
  for (auto const& s : streams_)
    if (s->track == track) return s.get();
  return nullptr;
}

ServerSession::Stream* ServerSession::streamOn(RtspServerConnection const& connection, std::uint8_t channel) const {
  for (auto const& s : streams_)
    if (s->connection == &connection && (s->channels.rtp == channel || s->channels.rtcp == channel)) return s.get();
  return nullptr;
}

std::vector<ServerSession::Stream*> ServerSession::streams() const {
  std::vector<Stream*> out;
  for (auto const& s : streams_) out.push_back(s.get());
  return out;
}

std::set<std::uint8_t> ServerSession::channelsOn(RtspServerConnection const& connection) const {
  std::set<std::uint8_t> used;
  for (auto const& s : streams_) {
    if (s->connection != &connection) continue;
    used.insert(s->channels.rtp);
    used.insert(s->channels.rtcp);
  }
  return used;
}

bool ServerSession::streamsOver(RtspServerConnection const& connection) const {
  return std::any_of(streams_.begin(), streams_.end(), [&](auto const& s) { return s->connection == &connection; });
}

// A stream whose sink was reset by dropConnection is still marked playing but gets no destination.
void ServerSession::play(PublishedTrack const* only) {
  for (auto const& s : streams_) {
    if (only && s->track != only) continue;
    s->playing = true;
    if (s->sink) s->track->addDestination(s->sink.get());
  }
}

void ServerSession::pause(PublishedTrack const* only) {
  for (auto const& s : streams_) {
    if (only && s->track != only) continue;
    s->playing = false;
    if (s->sink) s->track->removeDestination(s->sink.get());
  }
}

void ServerSession::removeStream(PublishedTrack const& track) {
  auto it = std::find_if(streams_.begin(), streams_.end(), [&](auto const& s) { return s->track == &track; });
  if (it == streams_.end()) return;
  // The stream is taken out of the vector before the track is told, so the session no longer lists
  // it during those calls.
  std::unique_ptr<Stream> gone = std::move(*it);
  streams_.erase(it);
  if (gone->sink) gone->track->removeDestination(gone->sink.get());
  gone->track->detachViewer();
}

// The streams and their viewer attachment stay; with the sink gone, a later play() delivers
// nothing until the track is set up again.
void ServerSession::dropConnection(RtspServerConnection const& connection) {
  for (auto const& s : streams_) {
    if (s->connection != &connection) continue;
    if (s->sink) s->track->removeDestination(s->sink.get());
    s->sink.reset();
    s->connection = nullptr;
    s->playing = false;
  }
}

void ServerSession::releaseStreams() {
  // Moving the streams out first leaves the session with no streams while the tracks are notified;
  // clear() makes the moved-from vector's empty state explicit.
  auto gone = std::move(streams_);
  streams_.clear();
  for (auto& s : gone) {
    if (s->sink) s->track->removeDestination(s->sink.get());
    s->track->detachViewer();
  }
}

}  // namespace media
