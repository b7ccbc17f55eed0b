#pragma once
#include "media/Depacketizer.h"

namespace media {

// G.711 and every codec without a depacketizer of its own: each packet's
// payload is one frame, as it is.
class PassthroughDepacketizer : public Depacketizer {
 public:
  explicit PassthroughDepacketizer(size_t maxFrameSize) : Depacketizer(maxFrameSize) {}
  DepacketizeStatus push(RtpPacket const& packet, bool lossBefore, FrameSink const& sink) override;
  void reset() override {}
};

}  // namespace media
