#pragma once
// Packet and frame helpers shared by the RTP-side tests.
#include <sys/time.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "media/MediaFrame.h"
#include "media/Rtp.h"

namespace rtptest {

using Bytes = std::vector<uint8_t>;

inline Bytes rtpPacket(uint16_t sequence, uint32_t timestamp, Bytes const& payload, bool marker = false,
                       uint32_t ssrc = 0x11223344, uint8_t payloadType = 96) {
  media::RtpHeader header;
  header.sequenceNumber = sequence;
  header.timestamp = timestamp;
  header.marker = marker;
  header.ssrc = ssrc;
  header.payloadType = payloadType;
  Bytes out;
  media::appendRtpHeader(out, header);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

inline timeval at(long seconds, long micros = 0) {
  timeval t{};
  t.tv_sec = seconds;
  t.tv_usec = micros;
  return t;
}

inline long long micros(timeval t) { return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_usec; }

// A frame copied out of the sink call.
struct Frame {
  Bytes data;
  uint32_t rtpTimestamp = 0;
  size_t truncatedBytes = 0;
  timeval presentationTime{};
  bool operator==(Frame const& o) const {
    return data == o.data && rtpTimestamp == o.rtpTimestamp && truncatedBytes == o.truncatedBytes;
  }
};

inline std::ostream& operator<<(std::ostream& os, Frame const& f) {
  os << "{ts " << f.rtpTimestamp << ", truncated " << f.truncatedBytes << ", bytes";
  for (uint8_t b : f.data) os << ' ' << std::hex << int{b} << std::dec;
  return os << '}';
}

struct FrameCollector {
  std::vector<Frame> frames;
  media::FrameSink sink() {
    return [this](media::MediaFrame const& f) {
      frames.push_back({Bytes(f.data, f.data + f.size), f.rtpTimestamp, f.truncatedBytes, f.presentationTime});
    };
  }
};

}  // namespace rtptest
