#pragma once
#include <sys/time.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "media/MediaFrame.h"
#include "media/PresentationClock.h"
#include "media/ReceiverStatistics.h"
#include "media/ReceptionReport.h"

namespace media {

class Depacketizer;

// What one RTCP compound packet told the receiver.
struct RtcpEvents {
  bool byeReceived = false;           // the source said BYE
  bool senderReportReceived = false;  // a sender report arrived (clock may have moved)
  bool malformed = false;             // part of the packet was unreadable and skipped
};

struct RtpReceiverCounters {
  uint64_t packets = 0;           // RTP packets taken in
  uint64_t malformedPackets = 0;  // RTP packets whose header or payload was rejected
  uint64_t framesDelivered = 0;
  uint64_t framesDropped = 0;     // incomplete frames thrown away after packet loss
  uint64_t framesTruncated = 0;   // frames cut to the maximum frame size
};

// The receiving side of one track: RTP in, frames with presentation times
// out; RTCP in, receiver reports out. Pure code, owned by whoever owns the
// track's transport, and used only on that owner's thread.
class RtpReceiver {
 public:
  static constexpr size_t kDefaultMaxFrameSize = 2048000;

  // codecName as the SDP gives it ("H264", "MPEG4-GENERIC", "PCMU", ...),
  // clockRate the RTP timestamp frequency, fmtp the track's format
  // parameters with lower-case keys.
  RtpReceiver(std::string codecName, unsigned clockRate, std::map<std::string, std::string> fmtp,
              size_t maxFrameSize = kDefaultMaxFrameSize);
  ~RtpReceiver();
  RtpReceiver(RtpReceiver const&) = delete;
  RtpReceiver& operator=(RtpReceiver const&) = delete;

  // One RTP packet; every frame it completes goes to sink before this returns.
  void onRtp(uint8_t const* data, size_t size, timeval arrival, FrameSink const& sink);
  // One RTCP compound packet from the source.
  RtcpEvents onRtcp(uint8_t const* data, size_t size, timeval arrival);
  // RR (with a report block once a source is known) plus SDES CNAME, ready
  // to send; the owner sends one about every 5 seconds while receiving.
  std::vector<uint8_t> receiverReport(timeval now);

  std::string const& codecName() const { return codecName_; }
  unsigned clockRate() const { return clockRate_; }
  std::map<std::string, std::string> const& fmtp() const { return fmtp_; }

  uint32_t localSsrc() const { return localSsrc_; }
  void setLocalSsrc(uint32_t ssrc) { localSsrc_ = ssrc; }
  void setCname(std::string cname) { cname_ = std::move(cname); }

  bool hasSource() const { return hasSource_; }
  uint32_t sourceSsrc() const { return sourceSsrc_; }
  bool synchronized() const { return clock_.synchronized(); }  // a sender report set the clock
  bool byeReceived() const { return byeReceived_; }
  RtpReceiverCounters const& counters() const { return counters_; }
  ReceiverStatistics const& statistics() const { return statistics_; }

 private:
  void adoptSource(uint32_t ssrc);
  uint32_t arrivalInRtpUnits(timeval arrival) const;

  std::string codecName_;
  unsigned clockRate_;
  std::map<std::string, std::string> fmtp_;
  std::unique_ptr<Depacketizer> depacketizer_;
  PresentationClock clock_;
  ReceiverStatistics statistics_;
  RtpReceiverCounters counters_;

  uint32_t localSsrc_;
  std::string cname_;
  bool hasSource_ = false;
  uint32_t sourceSsrc_ = 0;
  bool byeReceived_ = false;
  ReceptionReport report_;
};

}  // namespace media
