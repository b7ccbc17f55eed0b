#pragma once
#include <sys/time.h>

#include <cstdint>

namespace media {

// Turns a track's RTP timestamps into wall-clock presentation times.
// Until the source sends a sender report, the first packet's arrival time
// is the anchor; a sender report re-anchors the clock on the source's own
// NTP time, so the tracks of one source line up. RTP timestamps are
// unwrapped to 64 bits, so the 32-bit wrap and random start offsets do not
// matter.
class PresentationClock {
 public:
  explicit PresentationClock(unsigned clockRate);

  timeval presentationTime(uint32_t rtpTimestamp, timeval arrival);
  // ntpTimestamp in the 64-bit NTP format; a zero NTP time (sender without a
  // wall clock) is ignored. Returns whether the clock took it.
  bool onSenderReport(uint64_t ntpTimestamp, uint32_t rtpTimestamp);
  bool synchronized() const { return synchronized_; }
  void reset();

 private:
  int64_t unwrap(uint32_t rtpTimestamp);

  unsigned clockRate_;
  bool started_ = false;
  uint32_t lastTimestamp_ = 0;
  int64_t lastUnwrapped_ = 0;
  bool anchored_ = false;
  int64_t anchorUnwrapped_ = 0;
  int64_t anchorMicros_ = 0;
  bool synchronized_ = false;
};

}  // namespace media
