#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "media/Depacketizer.h"
#include "media/FrameAssembler.h"

namespace media {

// MPEG4-GENERIC (AAC) over RTP: AU headers laid out as the fmtp says
// (sizelength, indexlength, indexdeltalength and the optional fields),
// several access units per packet, or one access unit fragmented over
// packets that end with the marker bit. Each frame is one access unit,
// without ADTS header.
class Mpeg4GenericDepacketizer : public Depacketizer {
 public:
  Mpeg4GenericDepacketizer(std::map<std::string, std::string> const& fmtp, size_t maxFrameSize);
  DepacketizeStatus push(RtpPacket const& packet, bool lossBefore, FrameSink const& sink) override;
  void reset() override;

  // Field widths in bits, from the fmtp.
  struct Layout {
    unsigned sizeLength = 0;
    unsigned indexLength = 0;
    unsigned indexDeltaLength = 0;
    unsigned ctsDeltaLength = 0;
    unsigned dtsDeltaLength = 0;
    bool randomAccessFlag = false;
    unsigned streamStateLength = 0;
    unsigned auxiliarySizeLength = 0;
    uint32_t frameDuration = 1024;  // RTP ticks per access unit
    bool valid = true;
    bool hasAuHeaders() const;
  };

 private:
  struct AccessUnit {
    uint32_t size = 0;
    uint32_t timestamp = 0;
  };
  // Fills units_ and the start of the AU data section; false when malformed.
  bool readPayload(RtpPacket const& packet, size_t& dataOffset);
  bool readAuHeaders(uint8_t const* p, size_t size, uint32_t rtpTimestamp, size_t& offset);
  bool skipAuxiliarySection(uint8_t const* p, size_t size, size_t& offset) const;
  DepacketizeStatus continueFragment(RtpPacket const& packet, uint8_t const* data, size_t dataSize,
                                     FrameSink const& sink);
  DepacketizeStatus startFragment(RtpPacket const& packet, uint8_t const* data, size_t dataSize);
  DepacketizeStatus deliverUnits(uint8_t const* data, size_t dataSize, FrameSink const& sink);
  void dropPartial();

  Layout layout_;
  std::vector<AccessUnit> units_;
  FrameAssembler fragment_;
  bool synced_ = true;  // the previous packet ended on an access unit boundary
  std::optional<uint32_t> skippedTimestamp_;  // fragments of this access unit are lost
};

}  // namespace media
