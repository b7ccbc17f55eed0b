// The per-track receiver: presentation times from arrival and from sender
// reports, RTCP events, receiver reports, counters and source changes.
#include <gtest/gtest.h>

#include "RtpTestPackets.h"
#include "media/Rtcp.h"
#include "media/RtpReceiver.h"

using namespace media;
using namespace rtptest;

namespace {

void feed(RtpReceiver& receiver, Bytes const& packet, timeval arrival, FrameCollector& out) {
  receiver.onRtp(packet.data(), packet.size(), arrival, out.sink());
}

Bytes senderReport(uint32_t ssrc, timeval wallClock, uint32_t rtpTimestamp) {
  RtcpSenderReport sr;
  sr.ssrc = ssrc;
  sr.ntpTimestamp = toNtpTimestamp(wallClock);
  sr.rtpTimestamp = rtpTimestamp;
  Bytes out;
  appendSenderReport(out, sr);
  return out;
}

TEST(RtpReceiver, PresentationTimesFollowRtpTimeFromTheFirstArrival) {
  RtpReceiver receiver("H264", 90000, {});
  FrameCollector out;
  uint32_t const base = 0xFFFFF000u;  // wraps before the second frame
  feed(receiver, rtpPacket(1, base, {0x65, 1}), at(1000, 0), out);
  feed(receiver, rtpPacket(2, base + 9000, {0x41, 2}), at(1000, 900000), out);  // arrived late
  feed(receiver, rtpPacket(3, base + 99000, {0x41, 3}), at(1001, 100000), out);
  ASSERT_EQ(out.frames.size(), 3u);
  EXPECT_EQ(micros(out.frames[0].presentationTime), 1000000000LL);
  EXPECT_EQ(micros(out.frames[1].presentationTime), 1000100000LL);
  EXPECT_EQ(micros(out.frames[2].presentationTime), 1001100000LL);
  EXPECT_EQ(out.frames[1].rtpTimestamp, base + 9000);
  EXPECT_FALSE(receiver.synchronized());
}

TEST(RtpReceiver, SenderReportsLineUpTracksOfOneSource) {
  RtpReceiver video("H264", 90000, {});
  RtpReceiver audio("PCMU", 8000, {});
  uint32_t const videoBase = 123456789u;
  uint32_t const audioBase = 4294960000u;  // wraps within the test
  timeval const wall = at(1700000000, 0);
  FrameCollector videoOut;
  FrameCollector audioOut;
  // Before any report each track is anchored on its own arrival.
  feed(video, rtpPacket(1, videoBase, {0x65}, true, 1), at(5000, 0), videoOut);
  feed(audio, rtpPacket(1, audioBase, {0xFF}, true, 2), at(5000, 300000), audioOut);
  EXPECT_EQ(micros(videoOut.frames[0].presentationTime), 5000000000LL);
  EXPECT_EQ(micros(audioOut.frames[0].presentationTime), 5000300000LL);

  Bytes const videoSr = senderReport(1, wall, videoBase);
  Bytes const audioSr = senderReport(2, wall, audioBase);
  EXPECT_TRUE(video.onRtcp(videoSr.data(), videoSr.size(), at(5000, 10)).senderReportReceived);
  EXPECT_TRUE(audio.onRtcp(audioSr.data(), audioSr.size(), at(5000, 20)).senderReportReceived);
  EXPECT_TRUE(video.synchronized());

  // Two seconds after the reported instant on both RTP clocks.
  feed(video, rtpPacket(2, videoBase + 2 * 90000, {0x41}, true, 1), at(5002, 0), videoOut);
  feed(audio, rtpPacket(2, audioBase + 2 * 8000, {0xFF}, true, 2), at(5002, 400000), audioOut);
  EXPECT_EQ(micros(videoOut.frames[1].presentationTime), micros(wall) + 2000000);
  EXPECT_EQ(micros(audioOut.frames[1].presentationTime), micros(wall) + 2000000);
}

TEST(RtpReceiver, SenderReportWithoutWallClockDoesNotMoveTheClock) {
  RtpReceiver receiver("PCMA", 8000, {});
  FrameCollector out;
  feed(receiver, rtpPacket(1, 0, {1}), at(100, 0), out);
  RtcpSenderReport sr;  // NTP time 0
  sr.rtpTimestamp = 0;
  Bytes bytes;
  appendSenderReport(bytes, sr);
  EXPECT_TRUE(receiver.onRtcp(bytes.data(), bytes.size(), at(100, 1)).senderReportReceived);
  EXPECT_FALSE(receiver.synchronized());
  feed(receiver, rtpPacket(2, 8000, {2}), at(101, 0), out);
  EXPECT_EQ(micros(out.frames[1].presentationTime), 101000000LL);
}

TEST(RtpReceiver, RtcpEvents) {
  RtpReceiver receiver("H264", 90000, {});
  Bytes bye;
  appendBye(bye, RtcpBye{{0x11223344u}, "bye"});
  RtcpEvents const events = receiver.onRtcp(bye.data(), bye.size(), at(1));
  EXPECT_TRUE(events.byeReceived);
  EXPECT_FALSE(events.senderReportReceived);
  EXPECT_FALSE(events.malformed);
  EXPECT_TRUE(receiver.byeReceived());

  Bytes const garbage = {0x81, 0xC8, 0x00, 0x40, 0x00};
  RtcpEvents const bad = receiver.onRtcp(garbage.data(), garbage.size(), at(2));
  EXPECT_TRUE(bad.malformed);
  EXPECT_FALSE(bad.senderReportReceived);
}

TEST(RtpReceiver, ReceiverReportDescribesReception) {
  RtpReceiver receiver("PCMU", 8000, {});
  receiver.setLocalSsrc(0xABCD0001u);
  Bytes const empty = receiver.receiverReport(at(10));
  RtcpCompound before = parseRtcpCompound(empty.data(), empty.size());
  ASSERT_EQ(before.receiverReports.size(), 1u);
  EXPECT_TRUE(before.receiverReports[0].blocks.empty());

  FrameCollector out;
  for (uint16_t seq : {10, 11, 13}) feed(receiver, rtpPacket(seq, seq * 160u, {1}, false, 0x5151), at(20), out);
  timeval const srWall = at(1700000000, 0);
  Bytes const sr = senderReport(0x5151, srWall, 2000);
  receiver.onRtcp(sr.data(), sr.size(), at(20, 0));

  Bytes const report = receiver.receiverReport(at(20, 500000));
  RtcpCompound const c = parseRtcpCompound(report.data(), report.size());
  ASSERT_TRUE(c.ok()) << c.error;
  ASSERT_EQ(c.receiverReports.size(), 1u);
  EXPECT_EQ(c.receiverReports[0].ssrc, 0xABCD0001u);
  ASSERT_EQ(c.receiverReports[0].blocks.size(), 1u);
  RtcpReportBlock const& block = c.receiverReports[0].blocks[0];
  EXPECT_EQ(block.ssrc, 0x5151u);
  EXPECT_EQ(block.fractionLost, 64);  // 1 of 4
  EXPECT_EQ(block.cumulativeLost, 1);
  EXPECT_EQ(block.highestSequence, 13u);
  EXPECT_EQ(block.lastSenderReport, static_cast<uint32_t>(toNtpTimestamp(srWall) >> 16));
  EXPECT_EQ(block.delaySinceLastSenderReport, 32768u);  // half a second
  ASSERT_EQ(c.sdesChunks.size(), 1u);
  EXPECT_EQ(c.sdesChunks[0].ssrc, 0xABCD0001u);
  EXPECT_EQ(c.sdesChunks[0].items[0].type, kSdesCname);

  Bytes const next = receiver.receiverReport(at(25));
  RtcpCompound const c2 = parseRtcpCompound(next.data(), next.size());
  EXPECT_EQ(c2.receiverReports[0].blocks[0].fractionLost, 0);  // nothing lost since
  EXPECT_EQ(c2.receiverReports[0].blocks[0].cumulativeLost, 1);
}

TEST(RtpReceiver, CountsTruncationLossAndMalformedPackets) {
  RtpReceiver receiver("H264", 90000, {}, 4);
  FrameCollector out;
  feed(receiver, rtpPacket(1, 0, {0x65, 1, 2, 3, 4, 5}), at(1), out);
  feed(receiver, rtpPacket(2, 10, {0x7C, 0x85, 1}), at(1), out);
  feed(receiver, rtpPacket(4, 10, {0x7C, 0x45, 3}), at(1), out);  // 3 lost
  feed(receiver, Bytes{0x80, 0x60, 0x00}, at(1), out);
  feed(receiver, rtpPacket(5, 20, {0x7C, 0xC5, 1}), at(1), out);  // start and end bits
  ASSERT_EQ(out.frames.size(), 1u);
  EXPECT_EQ(out.frames[0].data, (Bytes{0x65, 1, 2, 3}));
  EXPECT_EQ(out.frames[0].truncatedBytes, 2u);
  RtpReceiverCounters const& counters = receiver.counters();
  EXPECT_EQ(counters.packets, 4u);
  EXPECT_EQ(counters.framesDelivered, 1u);
  EXPECT_EQ(counters.framesTruncated, 1u);
  EXPECT_EQ(counters.framesDropped, 1u);
  EXPECT_EQ(counters.malformedPackets, 2u);
}

TEST(RtpReceiver, DuplicatesAreNotDeliveredTwice) {
  RtpReceiver receiver("PCMU", 8000, {});
  FrameCollector out;
  feed(receiver, rtpPacket(1, 0, {1}), at(1), out);
  feed(receiver, rtpPacket(2, 160, {2}), at(1), out);
  feed(receiver, rtpPacket(2, 160, {2}), at(1), out);
  EXPECT_EQ(out.frames.size(), 2u);
}

TEST(RtpReceiver, NewSourceStartsOver) {
  RtpReceiver receiver("PCMU", 8000, {});
  FrameCollector out;
  feed(receiver, rtpPacket(100, 8000, {1}, false, 0xAAAA), at(50), out);
  feed(receiver, rtpPacket(101, 8160, {2}, false, 0xAAAA), at(50, 20000), out);
  feed(receiver, rtpPacket(7, 999999, {3}, false, 0xBBBB), at(60), out);
  ASSERT_EQ(out.frames.size(), 3u);
  EXPECT_EQ(receiver.sourceSsrc(), 0xBBBBu);
  EXPECT_EQ(receiver.statistics().extendedHighestSequence(), 7u);
  EXPECT_EQ(receiver.statistics().cumulativeLost(), 0);
  EXPECT_EQ(micros(out.frames[2].presentationTime), 60000000LL);
}

TEST(RtpReceiver, AacAccessUnitsGetTheirOwnTimes) {
  RtpReceiver receiver("mpeg4-generic", 48000,
                       {{"SizeLength", "13"}, {"IndexLength", "3"}, {"IndexDeltaLength", "3"}});
  FrameCollector out;
  feed(receiver, rtpPacket(1, 0, {0x00, 0x20, 0x00, 0x08, 0x00, 0x08, 0xA, 0xB}, true), at(10), out);
  ASSERT_EQ(out.frames.size(), 2u);
  EXPECT_EQ(micros(out.frames[1].presentationTime) - micros(out.frames[0].presentationTime), 21333);
}

}  // namespace
