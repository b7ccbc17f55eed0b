/*
 * Parses RTP packets into an RtpPacket and writes RTP headers back out, and toString gives each
 * parse status a message. The parsed header extension and payload are pointers into the caller's
 * bytes, so they stay valid only as long as those bytes do. Before reading each variable-length
 * part (CSRC list, extension, padding), the parser checks it against the bytes left and returns
 * the first failing status. Writing clamps the counts to what their wire fields can hold.
 */
#include "media/Rtp.h"

#include "media/ByteOrder.h"

namespace media {

namespace {
constexpr size_t kFixedHeaderSize = 12;
constexpr uint8_t kVersion = 2;
}  // namespace

char const* toString(RtpParseStatus status) {
  switch (status) {
    case RtpParseStatus::ok: return "ok";
    case RtpParseStatus::tooShort: return "RTP packet shorter than its fixed header";
    case RtpParseStatus::badVersion: return "RTP version is not 2";
    case RtpParseStatus::truncatedCsrc: return "RTP CSRC list runs past the packet";
    case RtpParseStatus::truncatedExtension: return "RTP header extension runs past the packet";
    case RtpParseStatus::badPadding: return "RTP padding count is invalid";
  }
  return "unknown";
}

RtpParseStatus parseRtpPacket(uint8_t const* data, size_t size, RtpPacket& packet) {
  // Resetting first means nothing from an earlier packet survives, though fields read before a
  // later check fails stay filled.
  packet = RtpPacket{};
  if (data == nullptr || size < kFixedHeaderSize) return RtpParseStatus::tooShort;
  if ((data[0] >> 6) != kVersion) return RtpParseStatus::badVersion;
  bool const padding = (data[0] & 0x20) != 0;
  RtpHeader& h = packet.header;
  h.hasExtension = (data[0] & 0x10) != 0;
  h.csrcCount = data[0] & 0x0F;
  h.marker = (data[1] & 0x80) != 0;
  h.payloadType = data[1] & 0x7F;
  h.sequenceNumber = readU16(data + 2);
  h.timestamp = readU32(data + 4);
  h.ssrc = readU32(data + 8);

  size_t offset = kFixedHeaderSize;
  // size is at least 12 here, so size - offset cannot wrap. For example, 20 bytes with csrcCount 3
  // need 12 more but have 8, which gives truncatedCsrc.
  if (size - offset < size_t{h.csrcCount} * 4) return RtpParseStatus::truncatedCsrc;
  for (uint8_t i = 0; i < h.csrcCount; ++i, offset += 4) h.csrcs[i] = readU32(data + offset);

  if (h.hasExtension) {
    // The extension starts with a 16-bit profile and a 16-bit length in 32-bit words, and that
    // length leaves out these 4 bytes.
    if (size - offset < 4) return RtpParseStatus::truncatedExtension;
    h.extensionProfile = readU16(data + offset);
    size_t const words = readU16(data + offset + 2);
    offset += 4;
    if (size - offset < words * 4) return RtpParseStatus::truncatedExtension;
    h.extensionData = data + offset;
    h.extensionSize = words * 4;
    offset += words * 4;
  }

  size_t payloadSize = size - offset;
  if (padding) {
    // The last byte counts the padding including itself, so it must be from 1 to payloadSize. For
    // example, a 40-byte payload ending in 4 leaves 36 bytes.
    size_t const count = data[size - 1];
    if (count == 0 || count > payloadSize) return RtpParseStatus::badPadding;
    payloadSize -= count;
    packet.paddingSize = count;
  }
  packet.payload = data + offset;
  packet.payloadSize = payloadSize;
  return RtpParseStatus::ok;
}

void appendRtpHeader(std::vector<uint8_t>& out, RtpHeader const& header) {
  // The CSRC count field is 4 bits wide, so only the first 15 CSRCs can be written.
  uint8_t const csrcCount = header.csrcCount > 15 ? 15 : header.csrcCount;
  bool const extension = header.hasExtension;
  appendU8(out, static_cast<uint8_t>((kVersion << 6) | (extension ? 0x10 : 0) | csrcCount));
  appendU8(out, static_cast<uint8_t>((header.marker ? 0x80 : 0) | (header.payloadType & 0x7F)));
  appendU16(out, header.sequenceNumber);
  appendU32(out, header.timestamp);
  appendU32(out, header.ssrc);
  for (uint8_t i = 0; i < csrcCount; ++i) appendU32(out, header.csrcs[i]);
  if (extension) {
    // The length in words is capped at 16 bits, and bytes beyond a multiple of 4 are not written.
    // Without data, zeros are written so the body still matches the length field.
    size_t const words = header.extensionSize / 4 > 0xFFFF ? 0xFFFF : header.extensionSize / 4;
    appendU16(out, header.extensionProfile);
    appendU16(out, static_cast<uint16_t>(words));
    if (header.extensionData != nullptr)
      out.insert(out.end(), header.extensionData, header.extensionData + words * 4);
    else
      out.insert(out.end(), words * 4, 0);
  }
}

}  // namespace media
