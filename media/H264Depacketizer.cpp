#include "media/H264Depacketizer.h"

#include "media/ByteOrder.h"

namespace media {

namespace {

constexpr uint8_t kTypeMask = 0x1F;
constexpr uint8_t kStapA = 24;
constexpr uint8_t kFuA = 28;
constexpr uint8_t kFuStart = 0x80;
constexpr uint8_t kFuEnd = 0x40;
constexpr size_t kFuHeaderSize = 2;     // FU indicator and FU header
constexpr size_t kSizeFieldLength = 2;  // NAL unit size in aggregation packets

bool isSingleNalUnit(uint8_t type) { return type >= 1 && type <= 23; }

}  // namespace

H264Depacketizer::H264Depacketizer(size_t maxFrameSize)
    : Depacketizer(maxFrameSize), fragment_(maxFrameSize) {}

void H264Depacketizer::reset() { fragment_.clear(); }

void H264Depacketizer::dropPartial() {
  if (!fragment_.active()) return;
  ++droppedFrames_;
  fragment_.clear();
}

DepacketizeStatus H264Depacketizer::push(RtpPacket const& packet, bool lossBefore, FrameSink const& sink) {
  if (lossBefore) dropPartial();
  if (packet.payloadSize == 0) {
    dropPartial();
    return DepacketizeStatus::malformed;
  }
  uint8_t const type = packet.payload[0] & kTypeMask;
  if (type == kFuA) return pushFragment(packet, sink);
  // Any other packet ends a fragmented NAL unit that did not see its end.
  dropPartial();
  if (isSingleNalUnit(type)) {
    deliver(packet.payload, packet.payloadSize, packet.header.timestamp, sink);
    return DepacketizeStatus::ok;
  }
  if (type == kStapA) return pushAggregate(packet, sink);
  return DepacketizeStatus::malformed;  // STAP-B, MTAP, FU-B and reserved types
}

DepacketizeStatus H264Depacketizer::pushAggregate(RtpPacket const& packet, FrameSink const& sink) {
  uint8_t const* const p = packet.payload;
  size_t const size = packet.payloadSize;
  // Check every unit first so that a broken packet delivers nothing.
  size_t offset = 1;
  size_t units = 0;
  while (offset < size) {
    if (size - offset < kSizeFieldLength) break;  // too short for a unit: trailing padding
    size_t const length = readU16(p + offset);
    if (length == 0) break;  // zero padding at the end
    if (size - offset - kSizeFieldLength < length) return DepacketizeStatus::malformed;
    offset += kSizeFieldLength + length;
    ++units;
  }
  if (units == 0) return DepacketizeStatus::malformed;
  offset = 1;
  for (size_t i = 0; i < units; ++i) {
    size_t const length = readU16(p + offset);
    deliver(p + offset + kSizeFieldLength, length, packet.header.timestamp, sink);
    offset += kSizeFieldLength + length;
  }
  return DepacketizeStatus::ok;
}

DepacketizeStatus H264Depacketizer::pushFragment(RtpPacket const& packet, FrameSink const& sink) {
  uint8_t const* const p = packet.payload;
  if (packet.payloadSize < kFuHeaderSize) {
    dropPartial();
    return DepacketizeStatus::malformed;
  }
  uint8_t const indicator = p[0];
  uint8_t const header = p[1];
  bool const start = (header & kFuStart) != 0;
  bool const end = (header & kFuEnd) != 0;
  uint8_t const type = header & kTypeMask;
  uint32_t const timestamp = packet.header.timestamp;

  if (start && end) {  // a NAL unit that fits one packet must not be fragmented
    dropPartial();
    return DepacketizeStatus::malformed;
  }
  if (start) {
    dropPartial();
    fragment_.start(timestamp);
    fragmentType_ = type;
    uint8_t const nalHeader = static_cast<uint8_t>((indicator & ~kTypeMask) | type);
    fragment_.append(&nalHeader, 1);
    fragment_.append(p + kFuHeaderSize, packet.payloadSize - kFuHeaderSize);
    return DepacketizeStatus::needMore;
  }
  if (!fragment_.active()) return DepacketizeStatus::lost;
  if (type != fragmentType_ || timestamp != fragment_.rtpTimestamp()) {
    dropPartial();  // the rest of another NAL unit: both are incomplete
    return DepacketizeStatus::lost;
  }
  fragment_.append(p + kFuHeaderSize, packet.payloadSize - kFuHeaderSize);
  if (!end) return DepacketizeStatus::needMore;
  sink(fragment_.frame());
  fragment_.clear();
  return DepacketizeStatus::ok;
}

}  // namespace media
