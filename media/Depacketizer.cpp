/*
 * Gives the shared Depacketizer pieces: a status name, the base class's delivery of a contiguous
 * frame cut to the size limit, and the factory that picks a codec's subclass from its SDP name.
 */
#include "media/Depacketizer.h"

#include <strings.h>

#include "media/H264Depacketizer.h"
#include "media/H265Depacketizer.h"
#include "media/Mpeg4GenericDepacketizer.h"
#include "media/PassthroughDepacketizer.h"

namespace media {

char const* toString(DepacketizeStatus status) {
  switch (status) {
    case DepacketizeStatus::ok: return "ok";
    case DepacketizeStatus::needMore: return "need more";
    case DepacketizeStatus::malformed: return "malformed";
    case DepacketizeStatus::lost: return "lost";
  }
  return "unknown";
}

// Example: size 1500 with maxFrameSize_ 1000 gives a frame of 1000 bytes with truncatedBytes 500.
// The data pointer is passed straight through, not copied.
void Depacketizer::deliver(uint8_t const* data, size_t size, uint32_t rtpTimestamp, FrameSink const& sink) const {
  MediaFrame frame;
  frame.data = data;
  frame.size = size < maxFrameSize_ ? size : maxFrameSize_;
  frame.truncatedBytes = size - frame.size;
  frame.rtpTimestamp = rtpTimestamp;
  sink(frame);
}

std::unique_ptr<Depacketizer> createDepacketizer(std::string const& codecName,
                                                 std::map<std::string, std::string> const& fmtp,
                                                 size_t maxFrameSize) {
  // strcasecmp makes "h264" and "H264" pick the same depacketizer.
  auto is = [&](char const* name) { return strcasecmp(codecName.c_str(), name) == 0; };
  // H.264 ignores fmtp; H.265 and MPEG4-GENERIC read their payload layout from it.
  if (is("H264")) return std::make_unique<H264Depacketizer>(maxFrameSize);
  if (is("H265")) return std::make_unique<H265Depacketizer>(fmtp, maxFrameSize);
  if (is("MPEG4-GENERIC")) return std::make_unique<Mpeg4GenericDepacketizer>(fmtp, maxFrameSize);
  return std::make_unique<PassthroughDepacketizer>(maxFrameSize);
}

}  // namespace media
