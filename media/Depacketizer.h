#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "media/MediaFrame.h"
#include "media/Rtp.h"

namespace media {

enum class DepacketizeStatus {
  ok,         // the packet was used; any frames it completed were delivered
  needMore,   // the packet holds part of a frame that is not complete yet
  malformed,  // the packet breaks its payload format and was thrown away
  lost,       // the packet continues a frame whose start was lost; thrown away
};

char const* toString(DepacketizeStatus status);

// Turns one track's RTP packets into frames: one packet in, zero or more
// frames out. Frames carry data, size, truncation and RTP timestamp; the
// presentation time is left for the caller. Frame data is valid only during
// the sink call.
class Depacketizer {
 public:
  explicit Depacketizer(size_t maxFrameSize) : maxFrameSize_(maxFrameSize) {}
  virtual ~Depacketizer() = default;
  Depacketizer(Depacketizer const&) = delete;
  Depacketizer& operator=(Depacketizer const&) = delete;

  // lossBefore: packets are missing between the previous packet and this one.
  virtual DepacketizeStatus push(RtpPacket const& packet, bool lossBefore, FrameSink const& sink) = 0;
  // Forgets any partly assembled frame (source changed or restarted).
  virtual void reset() = 0;

  // Partly assembled frames that were thrown away because packets were lost.
  uint64_t droppedFrames() const { return droppedFrames_; }

 protected:
  // Delivers data as one frame, cut to the maximum frame size.
  void deliver(uint8_t const* data, size_t size, uint32_t rtpTimestamp, FrameSink const& sink) const;

  size_t const maxFrameSize_;
  uint64_t droppedFrames_ = 0;
};

// The depacketizer for a codec name as the SDP gives it, compared ignoring
// case: H264, H265, MPEG4-GENERIC; every other codec is passed through as
// one frame per packet. fmtp keys are lower case.
std::unique_ptr<Depacketizer> createDepacketizer(std::string const& codecName,
                                                 std::map<std::string, std::string> const& fmtp,
                                                 size_t maxFrameSize);

}  // namespace media
