/*
 * Counts viewers so that only the 0-to-1 and 1-to-0 transitions open and close the stream. Packets
 * are fanned out to a list of sinks that holds no duplicates.
 */
#include "media/net/PublishedTrack.h"

#include <algorithm>

namespace media {

void PublishedTrack::attachViewer(unsigned clientSessionId) {
  if (viewers_++ == 0) openStream(clientSessionId);
}

void PublishedTrack::detachViewer() {
  // An extra detach at zero is ignored rather than wrapping the count.
  if (viewers_ == 0) return;
  if (--viewers_ == 0) closeStream();
}

void PublishedTrack::addDestination(PacketSink* sink) {
  if (std::find(destinations_.begin(), destinations_.end(), sink) == destinations_.end())
    destinations_.push_back(sink);
}

void PublishedTrack::removeDestination(PacketSink* sink) {
  destinations_.erase(std::remove(destinations_.begin(), destinations_.end(), sink), destinations_.end());
}

void PublishedTrack::deliverRtp(SharedPacket const& packet) {
  for (PacketSink* sink : destinations_) sink->sendRtp(packet);
}

void PublishedTrack::deliverRtcp(SharedPacket const& packet) {
  for (PacketSink* sink : destinations_) sink->sendRtcp(packet);
}

}  // namespace media
