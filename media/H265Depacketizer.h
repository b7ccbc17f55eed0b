#pragma once
#include <map>
#include <string>

#include "media/Depacketizer.h"
#include "media/FrameAssembler.h"

namespace media {

// H.265 over RTP: single NAL unit packets, aggregation packets (AP) and
// fragmentation units (FU). Each frame is one NAL unit without start code.
// When the SDP announces decoding order numbers (sprop-max-don-diff > 0)
// their fields are skipped; units are handed on in transmission order.
class H265Depacketizer : public Depacketizer {
 public:
  H265Depacketizer(std::map<std::string, std::string> const& fmtp, size_t maxFrameSize);
  DepacketizeStatus push(RtpPacket const& packet, bool lossBefore, FrameSink const& sink) override;
  void reset() override;

 private:
  DepacketizeStatus pushAggregate(RtpPacket const& packet, FrameSink const& sink);
  DepacketizeStatus pushFragment(RtpPacket const& packet, FrameSink const& sink);
  void dropPartial();

  bool decodingOrderNumbers_ = false;
  FrameAssembler fragment_;
  uint8_t fragmentType_ = 0;
};

}  // namespace media
