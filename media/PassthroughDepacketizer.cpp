#include "media/PassthroughDepacketizer.h"

namespace media {

DepacketizeStatus PassthroughDepacketizer::push(RtpPacket const& packet, bool /*lossBefore*/,
                                                FrameSink const& sink) {
  // An empty payload carries no samples (keep-alive packets do this).
  if (packet.payloadSize > 0) deliver(packet.payload, packet.payloadSize, packet.header.timestamp, sink);
  return DepacketizeStatus::ok;
}

}  // namespace media
