#pragma once
#include <sys/time.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace media {

struct RtcpReportBlock {
  uint32_t ssrc = 0;              // the source this block is about
  uint8_t fractionLost = 0;       // since the previous report, 8-bit fixed point
  int32_t cumulativeLost = 0;     // signed 24 bits
  uint32_t highestSequence = 0;   // extended highest sequence number received
  uint32_t jitter = 0;            // interarrival jitter in RTP units
  uint32_t lastSenderReport = 0;  // LSR: middle 32 bits of the last SR's NTP time
  uint32_t delaySinceLastSenderReport = 0;  // DLSR in 1/65536 seconds
};

struct RtcpSenderReport {
  uint32_t ssrc = 0;
  uint64_t ntpTimestamp = 0;  // 64-bit NTP format
  uint32_t rtpTimestamp = 0;  // the same instant on the RTP clock
  uint32_t packetCount = 0;
  uint32_t octetCount = 0;
  std::vector<RtcpReportBlock> blocks;
};

struct RtcpReceiverReport {
  uint32_t ssrc = 0;
  std::vector<RtcpReportBlock> blocks;
};

struct RtcpSdesItem {
  uint8_t type = 0;  // 1 CNAME, 2 NAME, ...
  std::string text;
};

struct RtcpSdesChunk {
  uint32_t ssrc = 0;
  std::vector<RtcpSdesItem> items;
};

struct RtcpBye {
  std::vector<uint32_t> ssrcs;  // the sources that are leaving
  std::string reason;
};

// Everything readable in one compound packet, in order per kind. When a
// packet of the compound is malformed, reading stops there: the packets
// before it are kept and error says what was wrong.
struct RtcpCompound {
  std::vector<RtcpSenderReport> senderReports;
  std::vector<RtcpReceiverReport> receiverReports;
  std::vector<RtcpSdesChunk> sdesChunks;
  std::vector<RtcpBye> byes;
  size_t otherPackets = 0;  // APP, feedback and unknown types, skipped
  std::string error;
  bool ok() const { return error.empty(); }
};

constexpr uint8_t kRtcpSenderReport = 200;
constexpr uint8_t kRtcpReceiverReport = 201;
constexpr uint8_t kRtcpSourceDescription = 202;
constexpr uint8_t kRtcpBye = 203;
constexpr uint8_t kSdesCname = 1;

RtcpCompound parseRtcpCompound(uint8_t const* data, size_t size);

void appendSenderReport(std::vector<uint8_t>& out, RtcpSenderReport const& report);
void appendReceiverReport(std::vector<uint8_t>& out, RtcpReceiverReport const& report);
void appendSourceDescription(std::vector<uint8_t>& out, std::vector<RtcpSdesChunk> const& chunks);
void appendBye(std::vector<uint8_t>& out, RtcpBye const& bye);

// The compound packet a player sends: RR about the given blocks plus SDES
// with our CNAME.
std::vector<uint8_t> buildReceiverReport(uint32_t ourSsrc, std::vector<RtcpReportBlock> const& blocks,
                                         std::string const& cname);

// 64-bit NTP time from a Unix wall-clock time, and back.
uint64_t toNtpTimestamp(timeval time);
int64_t ntpToUnixMicros(uint64_t ntpTimestamp);

}  // namespace media
