/*
 * Follows a relayed stream's source. onRtp parses each packet, tracks the current SSRC and feeds
 * ReceiverStatistics. onRtcp records sender report timing in ReceptionReport. receiverReport
 * combines both into an RR plus SDES compound, sent under a random local SSRC.
 */
#include "media/RelayReception.h"

#include <random>

#include "media/Rtcp.h"
#include "media/Rtp.h"

namespace media {

namespace {

constexpr unsigned kFallbackClockRate = 90000;
constexpr char kCname[] = "vantorix";

}  // namespace

RelayReception::RelayReception(unsigned clockRate)
    : clockRate_(clockRate == 0 ? kFallbackClockRate : clockRate), localSsrc_(std::random_device{}()) {}

std::uint32_t RelayReception::arrivalInRtpUnits(timeval arrival) const {
  std::uint64_t const ticks = static_cast<std::uint64_t>(arrival.tv_sec) * clockRate_ +
                              static_cast<std::uint64_t>(arrival.tv_usec) * clockRate_ / 1000000u;
  // Jitter only uses 32-bit differences of these values, in which the truncation cancels; at 8000
  // Hz an arrival of 1.5 s gives 12000.
  return static_cast<std::uint32_t>(ticks);
}

bool RelayReception::onRtp(std::uint8_t const* data, std::size_t size, timeval arrival) {
  RtpPacket packet;
  if (parseRtpPacket(data, size, packet) != RtpParseStatus::ok) return false;
  RtpHeader const& header = packet.header;
  // A new SSRC starts the statistics over and drops the old source's sender report timing, so one
  // report never mixes two sources.
  if (!hasSource_ || header.ssrc != sourceSsrc_) {
    statistics_.reset();
    report_.forgetSenderReport();
    hasSource_ = true;
    sourceSsrc_ = header.ssrc;
  }
  ++packets_;
  statistics_.onPacket(header.sequenceNumber, header.timestamp, arrivalInRtpUnits(arrival));
  // Set for every parsed packet, late or held ones included, so it is the last received rather
  // than the highest.
  lastSequence_ = header.sequenceNumber;
  lastTimestamp_ = header.timestamp;
  return true;
}

RtcpEvents RelayReception::onRtcp(std::uint8_t const* data, std::size_t size, timeval arrival) {
  RtcpEvents events;
  RtcpCompound const compound = parseRtcpCompound(data, size);
  events.malformed = !compound.ok();
  for (RtcpSenderReport const& report : compound.senderReports) {
    // Sender reports parsed before a malformed part of the compound are still applied.
    report_.onSenderReport(report.ntpTimestamp, arrival);
    events.senderReportReceived = true;
  }
  events.byeReceived = !compound.byes.empty();
  return events;
}

std::vector<std::uint8_t> RelayReception::receiverReport(timeval now) {
  std::vector<RtcpReportBlock> blocks;
  if (hasSource_ && statistics_.started()) {
    blocks.push_back(report_.block(sourceSsrc_, statistics_, now));
  }
  return buildReceiverReport(localSsrc_, blocks, kCname);
}

}  // namespace media
