/*
 * Splits MPEG-4 generic RTP payloads into access units. readPayload fills units_ from the AU
 * header section, skips the auxiliary section and finds the data offset. push then either delivers
 * every unit whole or assembles one unit spread over several packets. That assembly uses state
 * kept across calls: fragment_, synced_, which says whether the next packet is known to start a
 * unit, and skippedTimestamp_, which marks the rest of an abandoned unit to throw away. The header
 * field widths come from fmtp once in the constructor; an invalid width makes every packet
 * malformed.
 */
#include "media/Mpeg4GenericDepacketizer.h"

#include <cstdlib>

#include "media/BitReader.h"
#include "media/ByteOrder.h"

namespace media {

namespace {

constexpr unsigned kMaxFieldLength = 32;
constexpr size_t kHeadersLengthField = 2;

// A missing key gives 0 and leaves valid alone. A non-numeric value or one over 32 bits clears
// valid, which the bit reads rely on.
unsigned readField(std::map<std::string, std::string> const& fmtp, char const* key, bool& valid) {
  auto it = fmtp.find(key);
  if (it == fmtp.end()) return 0;
  char* end = nullptr;
  unsigned long const value = std::strtoul(it->second.c_str(), &end, 10);
  if (end == it->second.c_str() || value > kMaxFieldLength) {
    valid = false;
    return 0;
  }
  return static_cast<unsigned>(value);
}

uint32_t signExtend(uint32_t value, unsigned bits) {
  // 0 or 32 bits need no extension, and the shift below would be out of range for 32.
  if (bits == 0 || bits >= 32) return value;
  uint32_t const sign = 1u << (bits - 1);
  // Example: 4 bits, value 0xE: (0xE ^ 0x8) − 0x8 = 6 − 8 = −2 as uint32, so adding it moves the
  // timestamp back by 2.
  return (value ^ sign) - sign;
}

Mpeg4GenericDepacketizer::Layout layoutFrom(std::map<std::string, std::string> const& fmtp) {
  Mpeg4GenericDepacketizer::Layout layout;
  bool& valid = layout.valid;
  layout.sizeLength = readField(fmtp, "sizelength", valid);
  layout.indexLength = readField(fmtp, "indexlength", valid);
  layout.indexDeltaLength = readField(fmtp, "indexdeltalength", valid);
  layout.ctsDeltaLength = readField(fmtp, "ctsdeltalength", valid);
  layout.dtsDeltaLength = readField(fmtp, "dtsdeltalength", valid);
  // Any nonzero value turns on the 1-bit random access flag.
  layout.randomAccessFlag = readField(fmtp, "randomaccessindication", valid) != 0;
  layout.streamStateLength = readField(fmtp, "streamstateindication", valid);
  layout.auxiliarySizeLength = readField(fmtp, "auxiliarydatasizelength", valid);
  auto it = fmtp.find("constantduration");
  if (it != fmtp.end()) {
    unsigned long const duration = std::strtoul(it->second.c_str(), nullptr, 10);
    // Zero or out-of-range durations are ignored and frameDuration keeps its default.
    if (duration > 0 && duration <= 0xFFFFFFFFul) layout.frameDuration = static_cast<uint32_t>(duration);
  }
  return layout;
}

}  // namespace

bool Mpeg4GenericDepacketizer::Layout::hasAuHeaders() const {
  // auxiliarySizeLength is not part of this test; the auxiliary section is handled separately.
  return sizeLength + indexLength + indexDeltaLength + ctsDeltaLength + dtsDeltaLength + streamStateLength > 0 ||
         randomAccessFlag;
}

Mpeg4GenericDepacketizer::Mpeg4GenericDepacketizer(std::map<std::string, std::string> const& fmtp,
                                                   size_t maxFrameSize)
    : Depacketizer(maxFrameSize), layout_(layoutFrom(fmtp)), fragment_(maxFrameSize) {}

void Mpeg4GenericDepacketizer::reset() {
  fragment_.clear();
  synced_ = true;
  skippedTimestamp_.reset();
}

void Mpeg4GenericDepacketizer::dropPartial() {
  if (!fragment_.active()) return;
  ++droppedFrames_;
  skippedTimestamp_ = fragment_.rtpTimestamp();
  fragment_.clear();
}

bool Mpeg4GenericDepacketizer::readAuHeaders(uint8_t const* p, size_t size, uint32_t rtpTimestamp,
                                             size_t& offset) {
  if (size < kHeadersLengthField) return false;
  // The first 16 bits give the header section's length in bits. The byte count rounds up, e.g. 13
  // bits take 2 bytes.
  size_t const headerBits = readU16(p);
  size_t const headerBytes = (headerBits + 7) / 8;
  if (size - kHeadersLengthField < headerBytes) return false;
  BitReader bits(p + kHeadersLengthField, headerBits);
  uint32_t firstIndex = 0;
  uint32_t index = 0;
  while (bits.remaining() > 0) {
    size_t const before = bits.position();
    bool const first = units_.empty();
    AccessUnit unit;
    uint32_t value = 0;
    if (!bits.read(layout_.sizeLength, unit.size)) return false;
    if (!bits.read(first ? layout_.indexLength : layout_.indexDeltaLength, value)) return false;
    // The first unit reads an absolute index and later units read deltas, each one past the
    // previous, e.g. 5, 0, 0 gives 5, 6, 7.
    index = first ? value : index + value + 1;
    if (first) firstIndex = index;
    // With frameDuration 1024 and indices 5, 6, 7, timestamps are T, T+1024, T+2048. A CTS delta
    // below replaces this.
    unit.timestamp = rtpTimestamp + (index - firstIndex) * layout_.frameDuration;
    if (layout_.ctsDeltaLength > 0) {
      uint32_t flag = 0;
      if (!bits.read(1, flag)) return false;
      if (flag) {
        if (!bits.read(layout_.ctsDeltaLength, value)) return false;
        unit.timestamp = rtpTimestamp + signExtend(value, layout_.ctsDeltaLength);
      }
    }
    if (layout_.dtsDeltaLength > 0) {
      uint32_t flag = 0;
      if (!bits.read(1, flag)) return false;
      if (flag && !bits.skip(layout_.dtsDeltaLength)) return false;
    }
    if (layout_.randomAccessFlag && !bits.skip(1)) return false;
    if (!bits.skip(layout_.streamStateLength)) return false;
    units_.push_back(unit);
    // Stops the loop if a header consumed no bits, which would otherwise repeat forever.
    if (bits.position() == before) break;  // headers without any bits: one unit only
  }
  // Data starts after the length field and the whole-byte header section.
  offset = kHeadersLengthField + headerBytes;
  return !units_.empty();
}

bool Mpeg4GenericDepacketizer::skipAuxiliarySection(uint8_t const* p, size_t size, size_t& offset) const {
  if (layout_.auxiliarySizeLength == 0) return true;
  BitReader bits(p + offset, (size - offset) * 8);
  uint32_t auxiliaryBits = 0;
  if (!bits.read(layout_.auxiliarySizeLength, auxiliaryBits) || !bits.skip(auxiliaryBits)) return false;
  // The auxiliary section's size field and data are rounded up to whole bytes together.
  offset += (bits.position() + 7) / 8;
  return true;
}

bool Mpeg4GenericDepacketizer::readPayload(RtpPacket const& packet, size_t& dataOffset) {
  // units_ is rebuilt per packet; the later steps read only this packet's units.
  units_.clear();
  uint8_t const* const p = packet.payload;
  size_t const size = packet.payloadSize;
  dataOffset = 0;
  if (layout_.hasAuHeaders()) {
    if (!readAuHeaders(p, size, packet.header.timestamp, dataOffset)) return false;
  } else {
    units_.push_back({0, packet.header.timestamp});
  }
  if (!skipAuxiliarySection(p, size, dataOffset)) return false;
  // Without a size field the only access unit fills the data section.
  if (layout_.sizeLength == 0) {
    if (units_.size() != 1) return false;
    // dataOffset is at most size here, since both sections were checked against the payload
    // length.
    units_[0].size = static_cast<uint32_t>(size - dataOffset);
  }
  return true;
}

DepacketizeStatus Mpeg4GenericDepacketizer::push(RtpPacket const& packet, bool lossBefore, FrameSink const& sink) {
  bool const marker = packet.header.marker;
  // An invalid fmtp layout makes every packet malformed; no state changes.
  if (!layout_.valid) return DepacketizeStatus::malformed;
  if (lossBefore) {
    dropPartial();
    synced_ = false;
  }
  size_t dataOffset = 0;
  if (!readPayload(packet, dataOffset)) {
    dropPartial();
    // A marker ends an access unit, so the packet after a broken marker packet can start a new
    // one.
    synced_ = marker;
    return DepacketizeStatus::malformed;
  }
  uint8_t const* const data = packet.payload + dataOffset;
  size_t const dataSize = packet.payloadSize - dataOffset;
  uint32_t const timestamp = packet.header.timestamp;

  // Packets sharing the abandoned unit's timestamp are its later fragments. The marker packet is
  // the last, after which synced_ allows a fresh start.
  if (skippedTimestamp_ && *skippedTimestamp_ == timestamp) {  // the rest of a lost access unit
    synced_ = marker;
    if (marker) skippedTimestamp_.reset();
    return DepacketizeStatus::lost;
  }
  skippedTimestamp_.reset();

  if (fragment_.active()) {
    if (units_.size() == 1 && timestamp == fragment_.rtpTimestamp())
      return continueFragment(packet, data, dataSize, sink);
    dropPartial();  // the access unit never saw its last fragment
    // The new packet has a different timestamp or several units, so it is not part of the dropped
    // unit.
    skippedTimestamp_.reset();
  }
  // A single unit is a fragment when its declared size exceeds this packet's data or the marker is
  // missing. Several units in one packet are always whole.
  bool const fragmented = units_.size() == 1 && (units_[0].size > dataSize || !marker);
  if (fragmented) return startFragment(packet, data, dataSize);
  DepacketizeStatus const status = deliverUnits(data, dataSize, sink);
  synced_ = true;
  return status;
}

DepacketizeStatus Mpeg4GenericDepacketizer::continueFragment(RtpPacket const& packet, uint8_t const* data,
                                                             size_t dataSize, FrameSink const& sink) {
  // Senders put either the whole unit's size or the fragment's size here.
  size_t const length = units_[0].size < dataSize ? units_[0].size : dataSize;
  fragment_.append(data, length);
  if (!packet.header.marker) return DepacketizeStatus::needMore;
  sink(fragment_.frame());
  fragment_.clear();
  synced_ = true;
  return DepacketizeStatus::ok;
}

DepacketizeStatus Mpeg4GenericDepacketizer::startFragment(RtpPacket const& packet, uint8_t const* data,
                                                          size_t dataSize) {
  bool const marker = packet.header.marker;
  // A marker here means the unit's earlier fragments were never seen, so nothing can be assembled
  // from it.
  if (!synced_ || marker) {
    // Not known to begin an access unit, or the last part of one whose
    // beginning is gone.
    if (!marker) skippedTimestamp_ = packet.header.timestamp;
    synced_ = marker;
    return DepacketizeStatus::lost;
  }
  fragment_.start(packet.header.timestamp);
  size_t const length = units_[0].size < dataSize ? units_[0].size : dataSize;
  fragment_.append(data, length);
  return DepacketizeStatus::needMore;
}

DepacketizeStatus Mpeg4GenericDepacketizer::deliverUnits(uint8_t const* data, size_t dataSize,
                                                         FrameSink const& sink) {
  size_t total = 0;
  for (AccessUnit const& unit : units_) {
    // All sizes are checked before anything is delivered. Example: sizes 100 and 200 with 250 data
    // bytes fail on the second unit (250 − 100 = 150 < 200), so neither unit goes out.
    if (unit.size == 0 || dataSize - total < unit.size) return DepacketizeStatus::malformed;
    total += unit.size;
  }
  size_t offset = 0;
  for (AccessUnit const& unit : units_) {
    // Units lie back to back in the data section in header order, each with its own timestamp from
    // readAuHeaders.
    deliver(data + offset, unit.size, unit.timestamp, sink);
    offset += unit.size;
  }
  return DepacketizeStatus::ok;
}

}  // namespace media
