#pragma once
#include "media/Depacketizer.h"
#include "media/FrameAssembler.h"

namespace media {

// H.264 over RTP, packetization modes 0 and 1: single NAL unit packets,
// STAP-A and FU-A. Each frame is one NAL unit without start code. A FU-A
// frame missing a fragment is dropped whole.
class H264Depacketizer : public Depacketizer {
 public:
  explicit H264Depacketizer(size_t maxFrameSize);
  DepacketizeStatus push(RtpPacket const& packet, bool lossBefore, FrameSink const& sink) override;
  void reset() override;

 private:
  DepacketizeStatus pushAggregate(RtpPacket const& packet, FrameSink const& sink);
  DepacketizeStatus pushFragment(RtpPacket const& packet, FrameSink const& sink);
  void dropPartial();

  FrameAssembler fragment_;
  uint8_t fragmentType_ = 0;
};

}  // namespace media
