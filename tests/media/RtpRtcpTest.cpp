// RTP headers and RTCP compound packets on bytes: parsing, writing and the
// malformed inputs that must be refused without reading past the end.
#include <gtest/gtest.h>

#include "RtpTestPackets.h"
#include "media/Rtcp.h"
#include "media/Rtp.h"

using namespace media;
using namespace rtptest;

namespace {

TEST(RtpHeader, ParsesEveryField) {
  Bytes const bytes = {
      0xB2, 0xE0, 0x12, 0x34,  // V=2, padding, extension, 2 CSRCs; marker, PT 96; sequence
      0xDE, 0xAD, 0xBE, 0xEF,  // timestamp
      0x01, 0x02, 0x03, 0x04,  // SSRC
      0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x0B,  // CSRCs
      0xBE, 0xDE, 0x00, 0x01, 0x10, 0xAA, 0x00, 0x00,  // one-word extension
      0x65, 0x01,                                      // payload
      0x00, 0x00, 0x03,                                // padding of 3
  };
  RtpPacket packet;
  ASSERT_EQ(parseRtpPacket(bytes.data(), bytes.size(), packet), RtpParseStatus::ok);
  RtpHeader const& h = packet.header;
  EXPECT_TRUE(h.marker);
  EXPECT_EQ(h.payloadType, 96);
  EXPECT_EQ(h.sequenceNumber, 0x1234);
  EXPECT_EQ(h.timestamp, 0xDEADBEEFu);
  EXPECT_EQ(h.ssrc, 0x01020304u);
  ASSERT_EQ(h.csrcCount, 2);
  EXPECT_EQ(h.csrcs[1], 0x0Bu);
  EXPECT_TRUE(h.hasExtension);
  EXPECT_EQ(h.extensionProfile, 0xBEDE);
  EXPECT_EQ(h.extensionSize, 4u);
  EXPECT_EQ(Bytes(packet.payload, packet.payload + packet.payloadSize), (Bytes{0x65, 0x01}));
  EXPECT_EQ(packet.paddingSize, 3u);

  Bytes written;
  appendRtpHeader(written, h);
  written.insert(written.end(), {0x65, 0x01, 0x00, 0x00, 0x03});
  written[0] |= 0x20;  // the writer leaves padding to the caller
  EXPECT_EQ(written, bytes);
}

struct BadRtp {
  char const* name;
  Bytes bytes;
  RtpParseStatus status;
};

TEST(RtpHeader, RefusesMalformedPackets) {
  BadRtp const cases[] = {
      {"eleven bytes", Bytes(11, 0x80), RtpParseStatus::tooShort},
      {"version 1", {0x40, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}, RtpParseStatus::badVersion},
      {"CSRC count past the end", {0x83, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, RtpParseStatus::truncatedCsrc},
      {"extension header cut", {0x90, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0xBE, 0xDE}, RtpParseStatus::truncatedExtension},
      {"extension length past the end",
       {0x90, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0xBE, 0xDE, 0x00, 0x02, 0, 0, 0, 0},
       RtpParseStatus::truncatedExtension},
      {"padding count 0", {0xA0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0x65, 0x00}, RtpParseStatus::badPadding},
      {"padding longer than the payload", {0xA0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0x65, 0x03}, RtpParseStatus::badPadding},
  };
  for (BadRtp const& c : cases) {
    RtpPacket packet;
    EXPECT_EQ(parseRtpPacket(c.bytes.data(), c.bytes.size(), packet), c.status) << c.name;
  }
}

// SR with one report block, SDES with CNAME and NAME, BYE with a reason.
Bytes const kCompound = {
    0x81, 0xC8, 0x00, 0x0C,                          // SR, one block, 13 words
    0xCA, 0xFE, 0x00, 0x01,                          // sender SSRC
    0xE9, 0x4C, 0x6E, 0x80, 0x80, 0x00, 0x00, 0x00,  // NTP
    0x00, 0x01, 0x5F, 0x90,                          // RTP timestamp 90000
    0x00, 0x00, 0x00, 0x64, 0x00, 0x00, 0x27, 0x10,  // 100 packets, 10000 octets
    0x11, 0x22, 0x33, 0x44,                          // block: source
    0x40, 0xFF, 0xFF, 0xFE,                          // fraction 64, lost -2
    0x00, 0x01, 0x00, 0x05,                          // highest sequence
    0x00, 0x00, 0x00, 0x20,                          // jitter
    0x12, 0x34, 0x56, 0x78, 0x00, 0x01, 0x00, 0x00,  // LSR, DLSR
    0x81, 0xCA, 0x00, 0x04,                          // SDES, one chunk, 5 words
    0xCA, 0xFE, 0x00, 0x01, 0x01, 0x03, 'c', 'a', 'm', 0x02, 0x02, 'n', 'm', 0x00, 0x00, 0x00,
    0x81, 0xCB, 0x00, 0x03,                          // BYE, one SSRC, 4 words
    0xCA, 0xFE, 0x00, 0x01, 0x04, 'd', 'o', 'n', 'e', 0x00, 0x00, 0x00,
};

TEST(Rtcp, ParsesSenderReportSdesAndBye) {
  RtcpCompound const c = parseRtcpCompound(kCompound.data(), kCompound.size());
  EXPECT_TRUE(c.ok()) << c.error;
  ASSERT_EQ(c.senderReports.size(), 1u);
  RtcpSenderReport const& sr = c.senderReports[0];
  EXPECT_EQ(sr.ssrc, 0xCAFE0001u);
  EXPECT_EQ(sr.ntpTimestamp, 0xE94C6E8080000000ull);
  EXPECT_EQ(sr.rtpTimestamp, 90000u);
  EXPECT_EQ(sr.packetCount, 100u);
  EXPECT_EQ(sr.octetCount, 10000u);
  ASSERT_EQ(sr.blocks.size(), 1u);
  EXPECT_EQ(sr.blocks[0].ssrc, 0x11223344u);
  EXPECT_EQ(sr.blocks[0].fractionLost, 64);
  EXPECT_EQ(sr.blocks[0].cumulativeLost, -2);
  EXPECT_EQ(sr.blocks[0].highestSequence, 0x10005u);
  EXPECT_EQ(sr.blocks[0].jitter, 32u);
  EXPECT_EQ(sr.blocks[0].lastSenderReport, 0x12345678u);
  EXPECT_EQ(sr.blocks[0].delaySinceLastSenderReport, 0x10000u);
  ASSERT_EQ(c.sdesChunks.size(), 1u);
  ASSERT_EQ(c.sdesChunks[0].items.size(), 2u);
  EXPECT_EQ(c.sdesChunks[0].items[0].type, kSdesCname);
  EXPECT_EQ(c.sdesChunks[0].items[0].text, "cam");
  EXPECT_EQ(c.sdesChunks[0].items[1].text, "nm");
  ASSERT_EQ(c.byes.size(), 1u);
  EXPECT_EQ(c.byes[0].ssrcs, std::vector<uint32_t>{0xCAFE0001u});
  EXPECT_EQ(c.byes[0].reason, "done");
}

TEST(Rtcp, WritesWhatItParses) {
  Bytes written;
  RtcpCompound const c = parseRtcpCompound(kCompound.data(), kCompound.size());
  appendSenderReport(written, c.senderReports[0]);
  appendSourceDescription(written, c.sdesChunks);
  appendBye(written, c.byes[0]);
  EXPECT_EQ(written, kCompound);
}

TEST(Rtcp, ReceiverReportAsPlayersSendIt) {
  RtcpReportBlock block;
  block.ssrc = 0x11223344;
  block.fractionLost = 25;
  block.cumulativeLost = 3;
  block.highestSequence = 70000;
  block.jitter = 7;
  block.lastSenderReport = 0xAABBCCDD;
  block.delaySinceLastSenderReport = 32768;
  Bytes const bytes = buildReceiverReport(0x55667788, {block}, "vantorix");
  Bytes const expected = {
      0x81, 0xC9, 0x00, 0x07, 0x55, 0x66, 0x77, 0x88,  // RR, one block
      0x11, 0x22, 0x33, 0x44, 0x19, 0x00, 0x00, 0x03, 0x00, 0x01, 0x11, 0x70,
      0x00, 0x00, 0x00, 0x07, 0xAA, 0xBB, 0xCC, 0xDD, 0x00, 0x00, 0x80, 0x00,
      0x81, 0xCA, 0x00, 0x04, 0x55, 0x66, 0x77, 0x88,  // SDES CNAME, END and fill
      0x01, 0x08, 'v', 'a', 'n', 't', 'o', 'r', 'i', 'x', 0x00, 0x00,
  };
  EXPECT_EQ(bytes, expected);
}

struct BadRtcp {
  char const* name;
  Bytes bytes;
  size_t packetsKept;  // sender and receiver reports read before the fault
};

TEST(Rtcp, MalformedCompoundsKeepWhatCameBefore) {
  Bytes const rr = {0x80, 0xC9, 0x00, 0x01, 0, 0, 0, 1};
  auto after = [&](Bytes tail) {
    Bytes b = rr;
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
  };
  BadRtcp const cases[] = {
      {"three bytes", {0x80, 0xC9, 0x00}, 0},
      {"version 1", {0x40, 0xC9, 0x00, 0x01, 0, 0, 0, 1}, 0},
      {"length past the end", after({0x80, 0xC8, 0x00, 0x06, 0, 0, 0, 1}), 1},
      {"SR shorter than its block count", after({0x81, 0xC8, 0x00, 0x06, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0,
                                                 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 1},
      {"padding count 0", after({0xA0, 0xC9, 0x00, 0x01, 0, 0, 0, 0}), 1},
      {"padding larger than the packet", after({0xA0, 0xC9, 0x00, 0x01, 0, 0, 0, 9}), 1},
      {"SDES chunk without END", after({0x81, 0xCA, 0x00, 0x02, 0, 0, 0, 1, 0x01, 0x02, 'a', 'b'}), 1},
      {"SDES item longer than the packet", after({0x81, 0xCA, 0x00, 0x02, 0, 0, 0, 1, 0x01, 0x09, 'a', 'b'}), 1},
      {"BYE reason past the end", after({0x81, 0xCB, 0x00, 0x02, 0, 0, 0, 1, 0x09, 'a', 'b', 'c'}), 1},
      {"BYE count past the end", after({0x82, 0xCB, 0x00, 0x01, 0, 0, 0, 1}), 1},
  };
  for (BadRtcp const& c : cases) {
    RtcpCompound const out = parseRtcpCompound(c.bytes.data(), c.bytes.size());
    EXPECT_FALSE(out.ok()) << c.name;
    EXPECT_EQ(out.senderReports.size() + out.receiverReports.size(), c.packetsKept) << c.name;
  }
  EXPECT_FALSE(parseRtcpCompound(nullptr, 0).ok());
}

TEST(Rtcp, SkipsOtherPacketTypesAndPadding) {
  Bytes const bytes = {
      0x80, 0xCC, 0x00, 0x02, 0, 0, 0, 1, 'n', 'a', 'm', 'e',  // APP
      0xA0, 0xC9, 0x00, 0x02, 0, 0, 0, 2, 0, 0, 0, 4,          // RR with 4 bytes of padding
  };
  RtcpCompound const c = parseRtcpCompound(bytes.data(), bytes.size());
  EXPECT_TRUE(c.ok()) << c.error;
  EXPECT_EQ(c.otherPackets, 1u);
  ASSERT_EQ(c.receiverReports.size(), 1u);
  EXPECT_EQ(c.receiverReports[0].ssrc, 2u);
}

TEST(Rtcp, NtpTimeConversions) {
  EXPECT_EQ(toNtpTimestamp(at(0, 0)), 2208988800ull << 32);
  EXPECT_EQ(toNtpTimestamp(at(1700000000, 500000)), ((1700000000ull + 2208988800ull) << 32) | 0x80000000ull);
  EXPECT_EQ(ntpToUnixMicros(toNtpTimestamp(at(1700000000, 250000))), 1700000000250000LL);
  // After the NTP seconds wrap in February 2036.
  EXPECT_EQ(ntpToUnixMicros(uint64_t{5} << 32), (4294967296LL + 5 - 2208988800LL) * 1000000);
}

}  // namespace
