/*
 * Receiving side of one track. onRtp parses a packet, takes its SSRC as the source, and runs it
 * past the sequence statistics. Accepted packets go to the codec's depacketizer, and each
 * completed frame is stamped with a time from clock_ before it reaches the sink. onRtcp feeds
 * sender reports both to clock_, which maps RTP time to wall time, and to report_, whose memory of
 * the last report goes into our receiver reports. receiverReport builds RR plus SDES from
 * statistics_ and report_. When the source SSRC changes, the per-source state is reset.
 */
#include "media/RtpReceiver.h"

#include <cctype>
#include <random>

#include "media/Depacketizer.h"
#include "media/Rtcp.h"
#include "media/Rtp.h"

namespace media {

namespace {

constexpr unsigned kFallbackClockRate = 90000;
constexpr char const* kDefaultCname = "vantorix";

// std::map orders by byte value, and emplace does not overwrite. So "Profile-Level-Id" sorts
// before "profile-level-id", and of two keys that differ only in case, the value of the one with
// more upper-case letters is kept.
std::map<std::string, std::string> withLowerCaseKeys(std::map<std::string, std::string> fmtp) {
  std::map<std::string, std::string> out;
  for (auto& [key, value] : fmtp) {
    std::string lower = key;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    out.emplace(std::move(lower), std::move(value));
  }
  return out;
}

// A fresh random_device on each call; the owner can override the result with setLocalSsrc.
uint32_t randomSsrc() {
  std::random_device device;
  return static_cast<uint32_t>(device());
}

}  // namespace

RtpReceiver::RtpReceiver(std::string codecName, unsigned clockRate, std::map<std::string, std::string> fmtp,
                         size_t maxFrameSize)
    : codecName_(std::move(codecName)),
      clockRate_(clockRate),
      fmtp_(withLowerCaseKeys(std::move(fmtp))),
      depacketizer_(createDepacketizer(codecName_, fmtp_, maxFrameSize)),
      clock_(clockRate),
      localSsrc_(randomSsrc()),
      cname_(kDefaultCname) {}

RtpReceiver::~RtpReceiver() = default;

uint32_t RtpReceiver::arrivalInRtpUnits(timeval arrival) const {
  // A zero clock rate falls back to 90000 so arrivals still convert. At 90000, 2 s 500000 µs gives
  // 180000 + 45000 = 225000, cut to 32 bits so it wraps like RTP timestamps.
  uint64_t const rate = clockRate_ == 0 ? kFallbackClockRate : clockRate_;
  uint64_t const ticks = static_cast<uint64_t>(arrival.tv_sec) * rate +
                         static_cast<uint64_t>(arrival.tv_usec) * rate / 1000000u;
  return static_cast<uint32_t>(ticks);
}

void RtpReceiver::adoptSource(uint32_t ssrc) {
  // The first source is only recorded; only a later change resets anything.
  if (hasSource_) {
    // Another sender took over the track: its numbering and clock are new.
    statistics_.reset();
    clock_.reset();
    depacketizer_->reset();
    report_.forgetSenderReport();
    byeReceived_ = false;
  }
  hasSource_ = true;
  sourceSsrc_ = ssrc;
}

void RtpReceiver::onRtp(uint8_t const* data, size_t size, timeval arrival, FrameSink const& sink) {
  RtpPacket packet;
  // A rejected packet counts as malformed but changes neither the source nor the statistics.
  if (parseRtpPacket(data, size, packet) != RtpParseStatus::ok) {
    ++counters_.malformedPackets;
    return;
  }
  ++counters_.packets;
  RtpHeader const& header = packet.header;
  if (!hasSource_ || header.ssrc != sourceSsrc_) adoptSource(header.ssrc);

  SequenceCheck const check =
      statistics_.onPacket(header.sequenceNumber, header.timestamp, arrivalInRtpUnits(arrival));
  // Late or held packets stop here, leaving clock and depacketizer untouched. A gap or restart
  // tells the depacketizer that data is missing before this packet.
  if (check == SequenceCheck::late || check == SequenceCheck::held) return;
  bool const lossBefore = check == SequenceCheck::gap || check == SequenceCheck::restarted;

  // Every packet moves the clock, so the anchor is the first packet's arrival.
  clock_.presentationTime(header.timestamp, arrival);

  // Each frame is timed from its own RTP timestamp, which can differ from the packet's. The
  // counters move even when sink is empty.
  auto emit = [&](MediaFrame const& frame) {
    MediaFrame out = frame;
    out.presentationTime = clock_.presentationTime(frame.rtpTimestamp, arrival);
    ++counters_.framesDelivered;
    if (out.truncatedBytes > 0) ++counters_.framesTruncated;
    if (sink) sink(out);
  };
  // droppedFrames is a running total, so only its change across this push is added.
  uint64_t const droppedBefore = depacketizer_->droppedFrames();
  if (depacketizer_->push(packet, lossBefore, emit) == DepacketizeStatus::malformed) ++counters_.malformedPackets;
  counters_.framesDropped += depacketizer_->droppedFrames() - droppedBefore;
}

RtcpEvents RtpReceiver::onRtcp(uint8_t const* data, size_t size, timeval arrival) {
  RtcpEvents events;
  RtcpCompound const compound = parseRtcpCompound(data, size);
  // A malformed tail still lets the reports read before it take effect.
  events.malformed = !compound.ok();
  // Each track has an RTCP channel of its own, so what arrives on it is
  // about this track's source.
  for (RtcpSenderReport const& report : compound.senderReports) {
    clock_.onSenderReport(report.ntpTimestamp, report.rtpTimestamp);
    report_.onSenderReport(report.ntpTimestamp, arrival);
    events.senderReportReceived = true;
  }
  // This flag stays set until another source is adopted.
  if (!compound.byes.empty()) {
    byeReceived_ = true;
    events.byeReceived = true;
  }
  return events;
}

std::vector<uint8_t> RtpReceiver::receiverReport(timeval now) {
  std::vector<RtcpReportBlock> blocks;
  // Until the source has an accepted packet, the RR carries no block, just our SSRC plus CNAME.
  if (hasSource_ && statistics_.started()) {
    blocks.push_back(report_.block(sourceSsrc_, statistics_, now));
  }
  return buildReceiverReport(localSsrc_, blocks, cname_);
}

}  // namespace media
