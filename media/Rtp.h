#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace media {

struct RtpHeader {
  bool marker = false;
  uint8_t payloadType = 0;
  uint16_t sequenceNumber = 0;
  uint32_t timestamp = 0;
  uint32_t ssrc = 0;
  uint8_t csrcCount = 0;
  std::array<uint32_t, 15> csrcs{};
  bool hasExtension = false;
  uint16_t extensionProfile = 0;
  uint8_t const* extensionData = nullptr;  // points into the parsed packet
  size_t extensionSize = 0;                // bytes, a multiple of 4
};

// A parsed packet; payload points into the bytes that were parsed and
// excludes the padding.
struct RtpPacket {
  RtpHeader header;
  uint8_t const* payload = nullptr;
  size_t payloadSize = 0;
  size_t paddingSize = 0;
};

enum class RtpParseStatus {
  ok,
  tooShort,           // fewer than the 12 fixed header bytes
  badVersion,         // version is not 2
  truncatedCsrc,      // the CSRC list runs past the end
  truncatedExtension, // the header extension runs past the end
  badPadding,         // padding count is 0 or larger than the payload
};

char const* toString(RtpParseStatus status);

RtpParseStatus parseRtpPacket(uint8_t const* data, size_t size, RtpPacket& packet);

// Appends the header (fixed part, CSRCs, extension if set) without padding.
void appendRtpHeader(std::vector<uint8_t>& out, RtpHeader const& header);

}  // namespace media
