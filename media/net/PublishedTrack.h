#pragma once
// One track of a published session as the server sees it: the viewers that
// set it up (the first one opens the stream at its origin, the last one
// closes it) and the destinations of the viewers that play it. The owner
// passes every packet in; the track hands it to each destination untouched.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "media/net/PacketSink.h"

namespace media {

// Where the stream is now, for RTP-Info and the Transport ssrc.
struct StreamPosition {
  std::uint32_t ssrc = 0;
  std::uint16_t nextSequence = 0;
  std::uint32_t timestamp = 0;
};

class PublishedTrack {
 public:
  explicit PublishedTrack(std::string trackId) : trackId_(std::move(trackId)) {}
  virtual ~PublishedTrack() = default;
  PublishedTrack(PublishedTrack const&) = delete;
  PublishedTrack& operator=(PublishedTrack const&) = delete;

  std::string const& trackId() const { return trackId_; }
  virtual std::optional<StreamPosition> position() const { return std::nullopt; }

  // Server side: a client session set the track up / let it go.
  void attachViewer(unsigned clientSessionId);
  void detachViewer();
  unsigned viewers() const { return viewers_; }
  void addDestination(PacketSink* sink);
  void removeDestination(PacketSink* sink);
  std::size_t destinations() const { return destinations_.size(); }

  // Owner side.
  void deliverRtp(SharedPacket const& packet);
  void deliverRtcp(SharedPacket const& packet);
  // The stream has ended at its origin: stop sending to everyone.
  void endDelivery() { destinations_.clear(); }

 protected:
  // The first viewer arrived (SETUP of a viewer session) / the last left.
  virtual void openStream(unsigned clientSessionId) = 0;
  virtual void closeStream() = 0;

 private:
  std::string trackId_;
  unsigned viewers_ = 0;
  std::vector<PacketSink*> destinations_;
};

}  // namespace media
