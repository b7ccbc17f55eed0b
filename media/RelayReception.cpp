#include "media/RelayReception.h"

#include <random>

#include "media/Rtcp.h"
#include "media/Rtp.h"

namespace media {

namespace {

constexpr unsigned kFallbackClockRate = 90000;
constexpr char kCname[] = "vantorix";

std::int64_t microsBetween(timeval from, timeval to) {
  return (static_cast<std::int64_t>(to.tv_sec) - from.tv_sec) * 1000000 + (to.tv_usec - from.tv_usec);
}

}  // namespace

RelayReception::RelayReception(unsigned clockRate)
    : clockRate_(clockRate == 0 ? kFallbackClockRate : clockRate), localSsrc_(std::random_device{}()) {}

std::uint32_t RelayReception::arrivalInRtpUnits(timeval arrival) const {
  std::uint64_t const ticks = static_cast<std::uint64_t>(arrival.tv_sec) * clockRate_ +
                              static_cast<std::uint64_t>(arrival.tv_usec) * clockRate_ / 1000000u;
  return static_cast<std::uint32_t>(ticks);
}

bool RelayReception::onRtp(std::uint8_t const* data, std::size_t size, timeval arrival) {
  RtpPacket packet;
  if (parseRtpPacket(data, size, packet) != RtpParseStatus::ok) return false;
  RtpHeader const& header = packet.header;
  if (!hasSource_ || header.ssrc != sourceSsrc_) {
    statistics_.reset();
    haveSenderReport_ = false;
    hasSource_ = true;
    sourceSsrc_ = header.ssrc;
  }
  ++packets_;
  statistics_.onPacket(header.sequenceNumber, header.timestamp, arrivalInRtpUnits(arrival));
  lastSequence_ = header.sequenceNumber;
  lastTimestamp_ = header.timestamp;
  return true;
}

RtcpEvents RelayReception::onRtcp(std::uint8_t const* data, std::size_t size, timeval arrival) {
  RtcpEvents events;
  RtcpCompound const compound = parseRtcpCompound(data, size);
  events.malformed = !compound.ok();
  for (RtcpSenderReport const& report : compound.senderReports) {
    haveSenderReport_ = true;
    lastSenderReportMiddle_ = static_cast<std::uint32_t>(report.ntpTimestamp >> 16);
    lastSenderReportArrival_ = arrival;
    events.senderReportReceived = true;
  }
  events.byeReceived = !compound.byes.empty();
  return events;
}

std::vector<std::uint8_t> RelayReception::receiverReport(timeval now) {
  std::vector<RtcpReportBlock> blocks;
  if (hasSource_ && statistics_.started()) {
    RtcpReportBlock block;
    block.ssrc = sourceSsrc_;
    block.fractionLost = statistics_.takeFractionLost();
    block.cumulativeLost = statistics_.cumulativeLost();
    block.highestSequence = statistics_.extendedHighestSequence();
    block.jitter = statistics_.jitter();
    if (haveSenderReport_) {
      block.lastSenderReport = lastSenderReportMiddle_;
      std::int64_t const delay = microsBetween(lastSenderReportArrival_, now);
      block.delaySinceLastSenderReport = delay <= 0 ? 0 : static_cast<std::uint32_t>(delay * 65536 / 1000000);
    }
    blocks.push_back(block);
  }
  return buildReceiverReport(localSsrc_, blocks, kCname);
}

}  // namespace media
