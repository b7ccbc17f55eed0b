#pragma once
#include <cstdint>

namespace media {

// How a packet's sequence number relates to the ones before it.
enum class SequenceCheck {
  first,      // the first packet of the source
  next,       // exactly the expected one
  gap,        // later than expected: packets were lost in between
  late,       // a duplicate or a packet older than the highest seen
  held,       // a big jump, held back until the next packet confirms it
  restarted,  // the jump was confirmed: the sequence starts over here
};

// Per-source reception statistics as receivers keep them for their RTCP
// reports: highest sequence number with wrap count, loss, interarrival
// jitter. Sequence tracking allows misordering and dropouts like the
// reference algorithm of the RTP standard, without the probation step.
class ReceiverStatistics {
 public:
  // arrivalInRtpUnits: the arrival time on the track's RTP clock (any origin).
  SequenceCheck onPacket(uint16_t sequence, uint32_t rtpTimestamp, uint32_t arrivalInRtpUnits);
  void reset();

  bool started() const { return started_; }
  uint32_t extendedHighestSequence() const { return cycles_ + maxSequence_; }
  uint64_t received() const { return received_; }
  int64_t expected() const;
  int32_t cumulativeLost() const;  // clamped to the report block's signed 24 bits
  uint32_t jitter() const { return jitterScaled_ >> 4; }  // RTP units
  // Fraction of packets lost since the previous call, as 8-bit fixed point.
  uint8_t takeFractionLost();

 private:
  void restartAt(uint16_t sequence);

  bool started_ = false;
  uint16_t maxSequence_ = 0;
  uint32_t cycles_ = 0;  // wrap count, shifted left by 16
  uint32_t baseSequence_ = 0;
  uint32_t badSequence_ = 0;
  uint64_t received_ = 0;
  int64_t expectedPrior_ = 0;
  uint64_t receivedPrior_ = 0;
  bool haveTransit_ = false;
  uint32_t transit_ = 0;
  uint32_t jitterScaled_ = 0;  // jitter times 16
};

}  // namespace media
