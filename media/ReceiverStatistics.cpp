/*
 * Tracks one source's sequence numbers and arrival timing. onPacket classifies each packet against
 * the highest sequence so far, counts it and updates the jitter estimate. The report accessors
 * derive the expected and lost counts from the extended highest sequence. takeFractionLost keeps
 * the counts of its previous call, so each call covers only the interval since then.
 */
#include "media/ReceiverStatistics.h"

#include <algorithm>

namespace media {

namespace {
constexpr uint32_t kSequenceModulo = 1u << 16;
constexpr uint16_t kMaxDropout = 3000;  // a forward jump still taken as loss
constexpr uint16_t kMaxMisorder = 100;  // a backward step still taken as misorder
}  // namespace

void ReceiverStatistics::reset() { *this = ReceiverStatistics{}; }

void ReceiverStatistics::restartAt(uint16_t sequence) {
  baseSequence_ = sequence;
  maxSequence_ = sequence;
  badSequence_ = kSequenceModulo + 1;  // matches no sequence number
  cycles_ = 0;
  received_ = 0;
  expectedPrior_ = 0;
  receivedPrior_ = 0;
}

SequenceCheck ReceiverStatistics::onPacket(uint16_t sequence, uint32_t rtpTimestamp,
                                           uint32_t arrivalInRtpUnits) {
  SequenceCheck check;
  if (!started_) {
    started_ = true;
    restartAt(sequence);
    check = SequenceCheck::first;
  } else {
    // The 16-bit difference absorbs wrap: with a maximum of 65535, sequence 2 gives delta 3, a
    // small step forward, and since 2 < 65535 one more cycle is counted.
    uint16_t const delta = static_cast<uint16_t>(sequence - maxSequence_);
    if (delta == 0) {
      check = SequenceCheck::late;  // duplicate
    } else if (delta < kMaxDropout) {
      if (sequence < maxSequence_) cycles_ += kSequenceModulo;
      check = delta == 1 ? SequenceCheck::next : SequenceCheck::gap;
      maxSequence_ = sequence;
    } else if (delta <= kSequenceModulo - kMaxMisorder) {
      // A big jump: taken as a restart of the sender only when the next
      // packet follows on from it.
      if (sequence == badSequence_) {
        restartAt(sequence);
        haveTransit_ = false;
        check = SequenceCheck::restarted;
      } else {
        // The jump counts as a restart only if the next packet is exactly one past this one; the
        // held packet itself is neither counted nor used for jitter.
        badSequence_ = (uint32_t{sequence} + 1) & (kSequenceModulo - 1);
        return SequenceCheck::held;
      }
    } else {
      // Deltas above 65436 lie up to 100 steps behind the highest; they are counted as received
      // but leave the highest alone.
      check = SequenceCheck::late;
    }
  }
  ++received_;

  uint32_t const transit = arrivalInRtpUnits - rtpTimestamp;
  if (haveTransit_) {
    int32_t d = static_cast<int32_t>(transit - transit_);
    uint32_t const magnitude = d < 0 ? static_cast<uint32_t>(-static_cast<int64_t>(d)) : static_cast<uint32_t>(d);
    // The RTP standard's estimator J += (|D| - J) / 16, kept scaled by 16; the +8 rounds the
    // division.
    jitterScaled_ += magnitude - ((jitterScaled_ + 8) >> 4);
  }
  transit_ = transit;
  haveTransit_ = true;
  return check;
}

int64_t ReceiverStatistics::expected() const {
  if (!started_) return 0;
  return int64_t{extendedHighestSequence()} - baseSequence_ + 1;
}

int32_t ReceiverStatistics::cumulativeLost() const {
  // Duplicates count in received_, so more can arrive than were expected and the loss goes
  // negative.
  int64_t const lost = expected() - static_cast<int64_t>(received_);
  return static_cast<int32_t>(std::clamp<int64_t>(lost, -0x800000, 0x7FFFFF));
}

uint8_t ReceiverStatistics::takeFractionLost() {
  int64_t const expectedNow = expected();
  int64_t const expectedInterval = expectedNow - expectedPrior_;
  int64_t const receivedInterval = static_cast<int64_t>(received_ - receivedPrior_);
  expectedPrior_ = expectedNow;
  receivedPrior_ = received_;
  int64_t const lostInterval = expectedInterval - receivedInterval;
  if (expectedInterval <= 0 || lostInterval <= 0) return 0;
  // Loss scaled by 256: 50 lost of 200 expected gives 64, a quarter.
  return static_cast<uint8_t>(std::min<int64_t>((lostInterval << 8) / expectedInterval, 255));
}

}  // namespace media
