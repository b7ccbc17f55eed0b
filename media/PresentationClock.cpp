/*
 * Maps each RTP timestamp to a wall-clock time. It unwraps the timestamp to 64 bits, takes its
 * tick distance from an anchor, scales that by the clock rate and adds it to the anchor's
 * microseconds. The anchor is the first packet's arrival until onSenderReport replaces it with the
 * sender's NTP time, converted through ntpToUnixMicros. reset drops both the unwrap state and the
 * anchor, so the next packet starts afresh.
 */
#include "media/PresentationClock.h"

#include "media/Rtcp.h"

namespace media {

namespace {

constexpr unsigned kFallbackClockRate = 90000;  // a track without a usable rate
constexpr int64_t kMicrosPerSecond = 1000000;

int64_t toMicros(timeval t) { return static_cast<int64_t>(t.tv_sec) * kMicrosPerSecond + t.tv_usec; }

// Floors toward negative infinity so tv_usec stays within 0..999999: -1500000 µs becomes tv_sec -2
// with tv_usec 500000.
timeval toTimeval(int64_t micros) {
  int64_t seconds = micros / kMicrosPerSecond;
  int64_t rest = micros % kMicrosPerSecond;
  if (rest < 0) {
    rest += kMicrosPerSecond;
    --seconds;
  }
  timeval t{};
  t.tv_sec = static_cast<time_t>(seconds);
  t.tv_usec = static_cast<suseconds_t>(rest);
  return t;
}

// ticks on a clock of `rate` Hz as microseconds, without overflow for any
// realistic span (whole seconds and the remainder are scaled separately).
int64_t ticksToMicros(int64_t ticks, unsigned rate) {
  int64_t const r = rate;
  int64_t seconds = ticks / r;
  int64_t rest = ticks % r;
  // A timestamp before the anchor gives negative ticks; flooring keeps the remainder positive, so
  // -1 tick at 90000 Hz becomes -1 s plus 999988 µs, which is -12 µs.
  if (rest < 0) {
    rest += r;
    --seconds;
  }
  return seconds * kMicrosPerSecond + rest * kMicrosPerSecond / r;
}

}  // namespace

PresentationClock::PresentationClock(unsigned clockRate)
    : clockRate_(clockRate == 0 ? kFallbackClockRate : clockRate) {}

void PresentationClock::reset() {
  started_ = false;
  anchored_ = false;
  synchronized_ = false;
}

int64_t PresentationClock::unwrap(uint32_t rtpTimestamp) {
  if (!started_) {
    started_ = true;
    lastTimestamp_ = rtpTimestamp;
    lastUnwrapped_ = rtpTimestamp;
    return lastUnwrapped_;
  }
  // Neighbouring timestamps are less than half the 32-bit range apart.
  lastUnwrapped_ += static_cast<int32_t>(rtpTimestamp - lastTimestamp_);
  lastTimestamp_ = rtpTimestamp;
  return lastUnwrapped_;
}

timeval PresentationClock::presentationTime(uint32_t rtpTimestamp, timeval arrival) {
  int64_t const unwrapped = unwrap(rtpTimestamp);
  if (!anchored_) {
    anchored_ = true;
    anchorUnwrapped_ = unwrapped;
    anchorMicros_ = toMicros(arrival);
  }
  return toTimeval(anchorMicros_ + ticksToMicros(unwrapped - anchorUnwrapped_, clockRate_));
}

bool PresentationClock::onSenderReport(uint64_t ntpTimestamp, uint32_t rtpTimestamp) {
  if (ntpTimestamp == 0) return false;
  int64_t unwrapped = 0;
  if (started_) {
    // Measures against the last packet without moving lastTimestamp_, so the report's timestamp
    // does not enter the unwrap sequence of the packets.
    unwrapped = lastUnwrapped_ + static_cast<int32_t>(rtpTimestamp - lastTimestamp_);
  } else {
    unwrapped = unwrap(rtpTimestamp);
  }
  anchored_ = true;
  anchorUnwrapped_ = unwrapped;
  anchorMicros_ = ntpToUnixMicros(ntpTimestamp);
  synchronized_ = true;
  return true;
}

}  // namespace media
