// Reception statistics as RTCP receiver reports need them: sequence wrap,
// loss, misorder, sender restarts and interarrival jitter.
#include <gtest/gtest.h>

#include <vector>

#include "media/ReceiverStatistics.h"

using namespace media;

namespace {

// Timestamps and arrival times are zero, so only the sequence logic is exercised.
std::vector<SequenceCheck> feed(ReceiverStatistics& stats, std::vector<uint16_t> const& sequences) {
  std::vector<SequenceCheck> checks;
  for (uint16_t s : sequences) checks.push_back(stats.onPacket(s, 0, 0));
  return checks;
}

TEST(ReceiverStatistics, SequenceWrapCountsCycles) {
  ReceiverStatistics stats;
  auto checks = feed(stats, {65534, 65535, 0, 1});
  EXPECT_EQ(checks, (std::vector<SequenceCheck>{SequenceCheck::first, SequenceCheck::next, SequenceCheck::next,
                                                SequenceCheck::next}));
  // The extended number adds 65536 for each wrap: 1 after 65535 gives 65536 + 1, and expected
  // counts 65534 through it, 4 packets.
  EXPECT_EQ(stats.extendedHighestSequence(), 65536u + 1);
  EXPECT_EQ(stats.expected(), 4);
  EXPECT_EQ(stats.cumulativeLost(), 0);
}

TEST(ReceiverStatistics, LossAndFractionPerReportInterval) {
  ReceiverStatistics stats;
  auto checks = feed(stats, {1, 2, 5});
  EXPECT_EQ(checks[2], SequenceCheck::gap);
  EXPECT_EQ(stats.cumulativeLost(), 2);
  // Fraction is lost over expected in 8-bit fixed point: 2 of 5 gives 512 / 5 = 102; taking it
  // starts a new interval, so 6 and 7 give 0.
  EXPECT_EQ(stats.takeFractionLost(), (2 << 8) / 5);
  feed(stats, {6, 7});
  EXPECT_EQ(stats.takeFractionLost(), 0);
  EXPECT_EQ(stats.cumulativeLost(), 2);
}

TEST(ReceiverStatistics, DuplicatesAndMisorderAreLateNotLoss) {
  ReceiverStatistics stats;
  auto checks = feed(stats, {10, 11, 11, 13, 12});
  EXPECT_EQ(checks[2], SequenceCheck::late);
  EXPECT_EQ(checks[3], SequenceCheck::gap);
  EXPECT_EQ(checks[4], SequenceCheck::late);
  EXPECT_EQ(stats.extendedHighestSequence(), 13u);
  // 10 to 13 expects 4 but 5 arrived, so lost is 4 - 5 = -1.
  EXPECT_EQ(stats.cumulativeLost(), -1);  // the duplicate outweighs nothing lost
}

// A far jump is held until the next number confirms it; then counting restarts, so expected is 1.
TEST(ReceiverStatistics, BigJumpRestartsOnlyWhenConfirmed) {
  ReceiverStatistics stats;
  auto checks = feed(stats, {1, 2, 20000, 3, 30000, 30001});
  EXPECT_EQ(checks[2], SequenceCheck::held);
  EXPECT_EQ(checks[3], SequenceCheck::next);  // a stray packet changes nothing
  EXPECT_EQ(checks[4], SequenceCheck::held);
  EXPECT_EQ(checks[5], SequenceCheck::restarted);
  EXPECT_EQ(stats.extendedHighestSequence(), 30001u);
  EXPECT_EQ(stats.expected(), 1);
  EXPECT_EQ(stats.cumulativeLost(), 0);
}

TEST(ReceiverStatistics, JitterFollowsTransitChanges) {
  ReceiverStatistics stats;
  stats.onPacket(1, 0, 1000);
  stats.onPacket(2, 160, 1160);
  EXPECT_EQ(stats.jitter(), 0u);
  stats.onPacket(3, 320, 1480);  // 160 units late
  // Transit grows from 1000 to 1160, a change of 160; jitter moves by a sixteenth of it, 0 + 160 /
  // 16 = 10.
  EXPECT_EQ(stats.jitter(), 10u);
  stats.onPacket(4, 480, 1640);
  stats.onPacket(5, 640, 1800);
  EXPECT_LT(stats.jitter(), 10u);
  // Transit computed across the 32-bit wrap of either clock.
  ReceiverStatistics wrapped;
  // Transit 0x10 - 0xFFFFFF00 wraps to 0x110, and 0x170 - 0x60 is also 0x110, so jitter stays 0.
  wrapped.onPacket(1, 0xFFFFFF00u, 0x10);
  wrapped.onPacket(2, 0x00000060u, 0x170);
  EXPECT_EQ(wrapped.jitter(), 0u);
}

}  // namespace
