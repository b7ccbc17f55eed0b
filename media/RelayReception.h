#pragma once
// The receiving side of a track whose packets are passed on untouched:
// where the stream is (SSRC, last sequence number and timestamp), reception
// statistics for receiver reports, and what the source said over RTCP.
// Pure code; no depacketizing.
#include <sys/time.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "media/ReceiverStatistics.h"
#include "media/ReceptionReport.h"
#include "media/RtpReceiver.h"

namespace media {

class RelayReception {
 public:
  explicit RelayReception(unsigned clockRate);

  // False when the bytes are not an RTP packet (they are then not counted).
  bool onRtp(std::uint8_t const* data, std::size_t size, timeval arrival);
  RtcpEvents onRtcp(std::uint8_t const* data, std::size_t size, timeval arrival);
  // RR (with a block once a source is known) plus SDES CNAME.
  std::vector<std::uint8_t> receiverReport(timeval now);

  bool receiving() const { return hasSource_; }
  std::uint32_t sourceSsrc() const { return sourceSsrc_; }
  std::uint16_t lastSequence() const { return lastSequence_; }
  std::uint32_t lastTimestamp() const { return lastTimestamp_; }
  std::uint64_t packets() const { return packets_; }

 private:
  std::uint32_t arrivalInRtpUnits(timeval arrival) const;

  unsigned clockRate_;
  ReceiverStatistics statistics_;
  std::uint32_t localSsrc_;
  bool hasSource_ = false;
  std::uint32_t sourceSsrc_ = 0;
  std::uint16_t lastSequence_ = 0;
  std::uint32_t lastTimestamp_ = 0;
  std::uint64_t packets_ = 0;
  ReceptionReport report_;
};

}  // namespace media
