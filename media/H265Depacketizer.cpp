/*
 * Turns H.265 RTP payloads into one frame per NAL unit. push reads the 2-byte payload header type.
 * Single NAL units go out whole, aggregation packets are split, and fragmentation units are
 * rebuilt in fragment_ across calls. Any packet that is not a fragment, or any reported loss,
 * drops an unfinished fragment and counts it in droppedFrames_. Whether each aggregated unit and
 * the first fragment carry decoding order fields is fixed once, from fmtp, in the constructor.
 */
#include "media/H265Depacketizer.h"

#include <cstdlib>
#include <vector>

#include "media/ByteOrder.h"

namespace media {

namespace {

constexpr size_t kPayloadHeaderSize = 2;
constexpr uint8_t kAggregation = 48;
constexpr uint8_t kFragmentation = 49;
constexpr uint8_t kFuStart = 0x80;
constexpr uint8_t kFuEnd = 0x40;
constexpr uint8_t kFuTypeMask = 0x3F;
constexpr size_t kDonlSize = 2;
constexpr size_t kDondSize = 1;
constexpr size_t kSizeFieldLength = 2;

// The type is the 6 bits after the forbidden bit, e.g. first byte 0x62 gives type 49 (a fragment).
uint8_t nalType(uint8_t firstByte) { return (firstByte >> 1) & 0x3F; }

}  // namespace

H265Depacketizer::H265Depacketizer(std::map<std::string, std::string> const& fmtp, size_t maxFrameSize)
    : Depacketizer(maxFrameSize), fragment_(maxFrameSize) {
  auto it = fmtp.find("sprop-max-don-diff");
  // A missing or zero sprop-max-don-diff means packets carry no DONL/DOND fields.
  decodingOrderNumbers_ = it != fmtp.end() && std::strtoul(it->second.c_str(), nullptr, 10) > 0;
}

void H265Depacketizer::reset() { fragment_.clear(); }

void H265Depacketizer::dropPartial() {
  if (!fragment_.active()) return;
  ++droppedFrames_;
  fragment_.clear();
}

DepacketizeStatus H265Depacketizer::push(RtpPacket const& packet, bool lossBefore, FrameSink const& sink) {
  if (lossBefore) dropPartial();
  if (packet.payloadSize < kPayloadHeaderSize) {
    dropPartial();
    return DepacketizeStatus::malformed;
  }
  uint8_t const type = nalType(packet.payload[0]);
  if (type == kFragmentation) return pushFragment(packet, sink);
  dropPartial();
  // Types 0–47 are ordinary NAL units; the payload, including its 2-byte header, is the NAL unit
  // itself.
  if (type < kAggregation) {
    deliver(packet.payload, packet.payloadSize, packet.header.timestamp, sink);
    return DepacketizeStatus::ok;
  }
  if (type == kAggregation) return pushAggregate(packet, sink);
  return DepacketizeStatus::malformed;  // PACI and unassigned types
}

DepacketizeStatus H265Depacketizer::pushAggregate(RtpPacket const& packet, FrameSink const& sink) {
  uint8_t const* const p = packet.payload;
  size_t const size = packet.payloadSize;
  struct Unit {
    size_t offset;
    size_t length;
  };
  std::vector<Unit> units;
  size_t offset = kPayloadHeaderSize;
  while (offset < size) {
    // With decoding order numbers, the first unit is preceded by a 2-byte DONL and each later one
    // by a 1-byte DOND.
    size_t const orderField = !decodingOrderNumbers_ ? 0 : units.empty() ? kDonlSize : kDondSize;
    // Leftover bytes too few for a size field end the scan without error.
    if (size - offset < orderField + kSizeFieldLength) break;  // trailing padding
    offset += orderField;
    size_t const length = readU16(p + offset);
    if (length == 0) break;  // zero padding at the end
    // Example without DON fields, payload size 12: a unit of length 3 at offset 2 is stored at 4
    // and the scan moves to 7; a second unit of length 3 is stored at 9 and the scan reaches 12
    // and stops, giving two units.
    if (size - offset - kSizeFieldLength < length) return DepacketizeStatus::malformed;
    units.push_back({offset + kSizeFieldLength, length});
    offset += kSizeFieldLength + length;
  }
  if (units.empty()) return DepacketizeStatus::malformed;
  // Delivery happens only after the whole packet has been checked, so a malformed packet hands on
  // nothing.
  for (Unit const& unit : units) deliver(p + unit.offset, unit.length, packet.header.timestamp, sink);
  return DepacketizeStatus::ok;
}

DepacketizeStatus H265Depacketizer::pushFragment(RtpPacket const& packet, FrameSink const& sink) {
  uint8_t const* const p = packet.payload;
  size_t const size = packet.payloadSize;
  // A fragment needs the 2-byte payload header plus the 1-byte FU header.
  if (size < kPayloadHeaderSize + 1) {
    dropPartial();
    return DepacketizeStatus::malformed;
  }
  uint8_t const header = p[kPayloadHeaderSize];
  bool const start = (header & kFuStart) != 0;
  bool const end = (header & kFuEnd) != 0;
  uint8_t const type = header & kFuTypeMask;
  uint32_t const timestamp = packet.header.timestamp;
  size_t offset = kPayloadHeaderSize + 1;

  if (start && end) {
    dropPartial();
    return DepacketizeStatus::malformed;
  }
  // A new start abandons any unfinished NAL unit before reusing fragment_.
  if (start) {
    dropPartial();
    if (decodingOrderNumbers_) {
      // The DONL sits only in the starting fragment; later fragments carry data straight after the
      // FU header.
      if (size - offset < kDonlSize) return DepacketizeStatus::malformed;
      offset += kDonlSize;
    }
    fragment_.start(timestamp);
    fragmentType_ = type;
    // Rebuilds the original NAL header: the forbidden bit and high layer-id bit are kept from the
    // payload header (0x81), the FU type goes into bits 1–6, and the second byte is copied
    // unchanged.
    uint8_t const nalHeader[2] = {static_cast<uint8_t>((p[0] & 0x81) | (type << 1)), p[1]};
    fragment_.append(nalHeader, sizeof nalHeader);
    fragment_.append(p + offset, size - offset);
    return DepacketizeStatus::needMore;
  }
  if (!fragment_.active()) return DepacketizeStatus::lost;
  // A continuation must match the started unit's type and timestamp; otherwise both units are
  // incomplete and neither is delivered.
  if (type != fragmentType_ || timestamp != fragment_.rtpTimestamp()) {
    dropPartial();
    return DepacketizeStatus::lost;
  }
  fragment_.append(p + offset, size - offset);
  if (!end) return DepacketizeStatus::needMore;
  sink(fragment_.frame());
  fragment_.clear();
  return DepacketizeStatus::ok;
}

}  // namespace media
