// Depacketizers on bytes: one table of packet sequences per codec, each
// with the status of every packet and the frames that must come out.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>

#include "RtpTestPackets.h"
#include "media/Depacketizer.h"

using namespace media;
using namespace rtptest;

namespace {

using Status = DepacketizeStatus;

// One RTP packet of a case: the header fields and payload go through rtpPacket and parseRtpPacket,
// and status is what push must return for it.
struct Packet {
  // The test compares each sequence with the previous row's to set the loss flag, so a skipped
  // number such as 1 then 3 simulates a lost packet.
  uint16_t sequence;
  // Fragments of one unit share a timestamp; the H.264 row that changes it from 100 to 200
  // mid-unit expects the unit dropped as lost.
  uint32_t timestamp;
  // Marker bit of the RTP header; the passthrough rows set it and clear it, and their payloads are
  // delivered either way.
  bool marker;
  Bytes payload;
  // Compared by name after toString, so a mismatch prints readable statuses together with the
  // packet index.
  Status status;
};

// One table row: a codec, its format parameters and a packet sequence, with the frames and dropped
// count that must result once every packet is pushed.
struct Case {
  // Also becomes the test's name through caseName, so it must stay unique within its instantiation
  // once reduced to letters and digits.
  char const* name;
  // Passed to createDepacketizer as is; the factory test shows the name is matched without regard
  // to case, and the "L16" row expects a depacketizer that passes payloads through.
  char const* codec;
  // Empty for the video and passthrough rows; MPEG4-GENERIC rows use kAacHbr or kAacLbr, and one
  // row with a sizelength of 40 expects its packet rejected as malformed.
  std::map<std::string, std::string> fmtp;
  std::vector<Packet> packets;
  // Every frame delivered during the whole sequence, in delivery order, with timestamp and
  // truncated count compared too.
  std::vector<Frame> frames;
  // Upper bound on frame bytes handed to createDepacketizer; rows that need droppedFrames spell
  // out this default before it because aggregate initialisation fills fields in order.
  size_t maxFrameSize = 2048000;
  // How many partly assembled frames the depacketizer must have thrown away, read from
  // droppedFrames after the last packet.
  uint64_t droppedFrames = 0;
};

// gtest prints the parameter with this when a case fails, so output shows the row name instead of
// raw bytes.
std::ostream& operator<<(std::ostream& os, Case const& c) { return os << c.name; }

// Builds the gtest name from the row name by keeping letters and digits and capitalising the first
// one after each run of other characters; "FU-A in three fragments" becomes "FUAInThreeFragments".
// Letters not after a separator keep their case.
std::string caseName(::testing::TestParamInfo<Case> const& info) {
  std::string name;
  bool upper = true;
  for (char const* p = info.param.name; *p; ++p) {
    // The cast to unsigned char keeps bytes above 127 from reaching isalnum and toupper as
    // negative values, which those functions do not accept.
    if (std::isalnum(static_cast<unsigned char>(*p))) {
      name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*p))) : *p;
      upper = false;
    } else {
      upper = true;
    }
  }
  return name;
}

// Sizes of the AU-header fields read from fmtp: 13 bits of size and 3 of index give the 16-bit
// headers the MPEG4-GENERIC rows are written in.
std::map<std::string, std::string> const kAacHbr = {{"sizelength", "13"}, {"indexlength", "3"},
                                                    {"indexdeltalength", "3"}, {"mode", "AAC-hbr"}};
// 6 bits of size plus 2 of index make 8-bit headers; with no mode entry these rows still decode,
// as the "AAC-lbr headers of 8 bits" row expects.
std::map<std::string, std::string> const kAacLbr = {{"sizelength", "6"}, {"indexlength", "2"},
                                                    {"indexdeltalength", "2"}};

// The third argument counts bytes cut beyond maxFrameSize: with a maximum of 3, a 6-byte unit
// comes out as its first 3 bytes with truncated 3. The last member stays default-initialised.
Frame frame(Bytes data, uint32_t timestamp, size_t truncated = 0) { return {std::move(data), timestamp, truncated, {}}; }

// Parameterised fixture; each INSTANTIATE_TEST_SUITE_P adds one table of Case rows to it, named by
// caseName.
class DepacketizerTable : public ::testing::TestWithParam<Case> {};

TEST_P(DepacketizerTable, StatusesAndFrames) {
  Case const& c = GetParam();
  // A fresh depacketizer per row, so no state carries from one case to the next.
  auto depacketizer = createDepacketizer(c.codec, c.fmtp, c.maxFrameSize);
  // Collects every frame the sink receives across all pushes so they can be compared at the end.
  FrameCollector out;
  bool first = true;
  uint16_t previous = 0;
  for (size_t i = 0; i < c.packets.size(); ++i) {
    Packet const& p = c.packets[i];
    // The payload is wrapped into RTP bytes and parsed back, so push sees the same packet type it
    // gets from the network.
    Bytes const bytes = rtpPacket(p.sequence, p.timestamp, p.payload, p.marker);
    RtpPacket packet;
    // ASSERT ends the row at once, since a packet that failed to parse would make every later
    // expectation meaningless.
    ASSERT_EQ(parseRtpPacket(bytes.data(), bytes.size(), packet), RtpParseStatus::ok);
    // The first packet never counts as loss. The cast keeps the sum in 16 bits so a wrap is not
    // loss: after 65535 the next expected is 0, not 65536.
    bool const loss = !first && p.sequence != static_cast<uint16_t>(previous + 1);
    first = false;
    // Updated even for packets expected to be rejected, so loss is judged only against the
    // previous row.
    previous = p.sequence;
    EXPECT_EQ(toString(depacketizer->push(packet, loss, out.sink())), std::string(toString(p.status)))
        << "packet " << i;
  }
  // Compared once after the last push because a frame may be emitted by a later packet than the
  // one that began it.
  EXPECT_EQ(out.frames, c.frames);
  // Checks drops were counted where expected, e.g. 1 for the FU-A broken by a missing sequence
  // number.
  EXPECT_EQ(depacketizer->droppedFrames(), c.droppedFrames);
}

// H.264: FU indicator 0x7C is NRI 3 with type 28; FU headers carry type 5.
INSTANTIATE_TEST_SUITE_P(H264, DepacketizerTable, ::testing::Values(
    Case{"single NAL unit", "H264", {},
         {{1, 100, true, {0x65, 0xAA, 0xBB}, Status::ok}},
         {frame({0x65, 0xAA, 0xBB}, 100)}},
    Case{"STAP-A with SPS and PPS", "H264", {},
         {{1, 100, false, {0x78, 0x00, 0x02, 0x67, 0x42, 0x00, 0x01, 0x68}, Status::ok}},
         {frame({0x67, 0x42}, 100), frame({0x68}, 100)}},
    Case{"STAP-A ending in zero padding", "H264", {},
         {{1, 100, false, {0x78, 0x00, 0x02, 0x67, 0x42, 0x00, 0x00}, Status::ok},
          {2, 100, false, {0x78, 0x00, 0x01, 0x68, 0x00}, Status::ok}},
         {frame({0x67, 0x42}, 100), frame({0x68}, 100)}},
    Case{"STAP-A whose unit runs past the packet delivers nothing", "H264", {},
         {{1, 100, false, {0x78, 0x00, 0x01, 0x67, 0x00, 0x05, 0x68}, Status::malformed},
          {2, 100, false, {0x78}, Status::malformed}},
         {}},
    Case{"FU-A in three fragments", "H264", {},
         {{1, 100, false, {0x7C, 0x85, 0x01}, Status::needMore},
          {2, 100, false, {0x7C, 0x05, 0x02}, Status::needMore},
          {3, 100, true, {0x7C, 0x45, 0x03}, Status::ok}},
         {frame({0x65, 0x01, 0x02, 0x03}, 100)}},
    Case{"FU-A with a lost fragment is dropped, the next unit comes through", "H264", {},
         {{1, 100, false, {0x7C, 0x85, 0x01}, Status::needMore},
          {3, 100, true, {0x7C, 0x45, 0x03}, Status::lost},
          {4, 200, true, {0x41, 0x9A}, Status::ok}},
         {frame({0x41, 0x9A}, 200)}, 2048000, 1},
    Case{"FU-A with both start and end bits is invalid", "H264", {},
         {{1, 100, true, {0x7C, 0xC5, 0x01}, Status::malformed}},
         {}},
    Case{"FU-A end without a start", "H264", {},
         {{1, 100, true, {0x7C, 0x45, 0x03}, Status::lost}},
         {}},
    Case{"FU-A interrupted by a single NAL unit", "H264", {},
         {{1, 100, false, {0x7C, 0x85, 0x01}, Status::needMore},
          {2, 100, false, {0x06, 0x05}, Status::ok},
          {3, 100, true, {0x7C, 0x45, 0x03}, Status::lost}},
         {frame({0x06, 0x05}, 100)}, 2048000, 1},
    Case{"FU-A fragments of different timestamps", "H264", {},
         {{1, 100, false, {0x7C, 0x85, 0x01}, Status::needMore},
          {2, 200, true, {0x7C, 0x45, 0x03}, Status::lost}},
         {}, 2048000, 1},
    Case{"STAP-B, MTAP, FU-B, reserved and empty packets", "H264", {},
         {{1, 100, false, {0x19, 0x00}, Status::malformed},
          {2, 100, false, {0x1A, 0x00}, Status::malformed},
          {3, 100, false, {0x1D, 0x85, 0x00}, Status::malformed},
          {4, 100, false, {0x00, 0x01}, Status::malformed},
          {5, 100, false, {0x1E}, Status::malformed},
          {6, 100, false, {}, Status::malformed},
          {7, 100, false, {0x7C}, Status::malformed}},
         {}},
    Case{"frames beyond the maximum are truncated", "H264", {},
         {{1, 100, false, {0x65, 1, 2, 3, 4, 5}, Status::ok},
          {2, 200, false, {0x7C, 0x85, 1, 2}, Status::needMore},
          {3, 200, true, {0x7C, 0x45, 3, 4}, Status::ok}},
         {frame({0x65, 1, 2}, 100, 3), frame({0x65, 1, 2}, 200, 2)}, 3}), caseName);

// H.265: payload header type in bits 1..6 of the first byte.
INSTANTIATE_TEST_SUITE_P(H265, DepacketizerTable, ::testing::Values(
    Case{"single NAL unit", "H265", {},
         {{1, 100, true, {0x40, 0x01, 0x0C}, Status::ok}},
         {frame({0x40, 0x01, 0x0C}, 100)}},
    Case{"aggregation packet", "H265", {},
         {{1, 100, false, {0x60, 0x01, 0x00, 0x03, 0x40, 0x01, 0xAA, 0x00, 0x03, 0x42, 0x01, 0xBB}, Status::ok}},
         {frame({0x40, 0x01, 0xAA}, 100), frame({0x42, 0x01, 0xBB}, 100)}},
    Case{"aggregation packet with decoding order numbers", "H265", {{"sprop-max-don-diff", "2"}},
         {{1, 100, false, {0x60, 0x01, 0x00, 0x05, 0x00, 0x02, 0x40, 0x01, 0x01, 0x00, 0x02, 0x42, 0x01},
           Status::ok}},
         {frame({0x40, 0x01}, 100), frame({0x42, 0x01}, 100)}},
    Case{"aggregation packet whose unit runs past the packet", "H265", {},
         {{1, 100, false, {0x60, 0x01, 0x00, 0x09, 0x40}, Status::malformed}},
         {}},
    Case{"fragmentation unit in three parts", "H265", {},
         {{1, 100, false, {0x62, 0x01, 0x93, 0xD1}, Status::needMore},
          {2, 100, false, {0x62, 0x01, 0x13, 0xD2}, Status::needMore},
          {3, 100, true, {0x62, 0x01, 0x53, 0xD3}, Status::ok}},
         {frame({0x26, 0x01, 0xD1, 0xD2, 0xD3}, 100)}},
    Case{"fragmentation unit with a lost part", "H265", {},
         {{1, 100, false, {0x62, 0x01, 0x93, 0xD1}, Status::needMore},
          {3, 100, true, {0x62, 0x01, 0x53, 0xD3}, Status::lost}},
         {}, 2048000, 1},
    Case{"fragmentation unit with start and end bits, PACI, short packets", "H265", {},
         {{1, 100, true, {0x62, 0x01, 0xD3, 0xD1}, Status::malformed},
          {2, 100, true, {0x64, 0x01, 0x00}, Status::malformed},
          {3, 100, true, {0x62, 0x01}, Status::malformed},
          {4, 100, true, {0x40}, Status::malformed}},
         {}}), caseName);

// AAC-hbr AU headers are 16 bits: 13 bits of size, 3 of index (delta).
INSTANTIATE_TEST_SUITE_P(Mpeg4Generic, DepacketizerTable, ::testing::Values(
    Case{"one access unit", "MPEG4-GENERIC", kAacHbr,
         {{1, 1000, true, {0x00, 0x10, 0x00, 0x20, 0x21, 0x22, 0x23, 0x24}, Status::ok}},
         {frame({0x21, 0x22, 0x23, 0x24}, 1000)}},
    Case{"three access units with consecutive timestamps", "MPEG4-GENERIC", kAacHbr,
         {{1, 1000, true, {0x00, 0x30, 0x00, 0x10, 0x00, 0x18, 0x00, 0x08, 1, 2, 3, 4, 5, 6}, Status::ok}},
         {frame({1, 2}, 1000), frame({3, 4, 5}, 2024), frame({6}, 3048)}},
    Case{"index delta leaves a gap of one frame", "MPEG4-GENERIC", kAacHbr,
         {{1, 1000, true, {0x00, 0x20, 0x00, 0x08, 0x00, 0x09, 1, 2}, Status::ok}},
         {frame({1}, 1000), frame({2}, 3048)}},
    Case{"AAC-lbr headers of 8 bits", "MPEG4-GENERIC", kAacLbr,
         {{1, 500, true, {0x00, 0x10, 0x08, 0x0C, 1, 2, 3, 4, 5}, Status::ok}},
         {frame({1, 2}, 500), frame({3, 4, 5}, 1524)}},
    Case{"fragmented access unit whose AU-size is the whole unit", "MPEG4-GENERIC", kAacHbr,
         {{1, 1000, false, {0x00, 0x10, 0x00, 0x30, 1, 2, 3}, Status::needMore},
          {2, 1000, true, {0x00, 0x10, 0x00, 0x30, 4, 5, 6}, Status::ok},
          {3, 2024, true, {0x00, 0x10, 0x00, 0x08, 7}, Status::ok}},
         {frame({1, 2, 3, 4, 5, 6}, 1000), frame({7}, 2024)}},
    Case{"fragmented access unit whose AU-size is the fragment", "MPEG4-GENERIC", kAacHbr,
         {{1, 1000, false, {0x00, 0x10, 0x00, 0x18, 1, 2, 3}, Status::needMore},
          {2, 1000, false, {0x00, 0x10, 0x00, 0x10, 4, 5}, Status::needMore},
          {3, 1000, true, {0x00, 0x10, 0x00, 0x08, 6}, Status::ok}},
         {frame({1, 2, 3, 4, 5, 6}, 1000)}},
    Case{"fragmented access unit with a lost middle part", "MPEG4-GENERIC", kAacHbr,
         {{1, 1000, false, {0x00, 0x10, 0x00, 0x18, 1, 2, 3}, Status::needMore},
          {3, 1000, false, {0x00, 0x10, 0x00, 0x18, 7, 8, 9}, Status::lost},
          {4, 1000, true, {0x00, 0x10, 0x00, 0x08, 6}, Status::lost},
          {5, 2024, true, {0x00, 0x10, 0x00, 0x08, 7}, Status::ok}},
         {frame({7}, 2024)}, 2048000, 1},
    Case{"fragments after a lost first part are not taken for a start", "MPEG4-GENERIC", kAacHbr,
         {{1, 0, true, {0x00, 0x10, 0x00, 0x08, 1}, Status::ok},
          {3, 1024, false, {0x00, 0x10, 0x00, 0x18, 4, 5, 6}, Status::lost},
          {4, 1024, true, {0x00, 0x10, 0x00, 0x08, 7}, Status::lost},
          {5, 2048, true, {0x00, 0x10, 0x00, 0x08, 8}, Status::ok}},
         {frame({1}, 0), frame({8}, 2048)}},
    Case{"headers or sizes that run past the packet", "MPEG4-GENERIC", kAacHbr,
         {{1, 1000, true, {0x00, 0x40, 0x00, 0x10}, Status::malformed},
          {2, 1000, true, {0x00, 0x20, 0x00, 0x10, 0x00, 0x18, 1, 2, 3}, Status::malformed},
          {3, 1000, true, {0x00, 0x00, 1, 2}, Status::malformed},
          {4, 1000, true, {0x00, 0x0C, 0x00, 0x10}, Status::malformed},
          {5, 1000, true, {0x00}, Status::malformed}},
         {}},
    Case{"unusable format parameters reject every packet", "MPEG4-GENERIC", {{"sizelength", "40"}},
         {{1, 1000, true, {0x00, 0x10, 0x00, 0x08, 1}, Status::malformed}},
         {}},
    Case{"several access units cut to the maximum", "MPEG4-GENERIC", kAacHbr,
         {{1, 0, true, {0x00, 0x20, 0x00, 0x18, 0x00, 0x08, 1, 2, 3, 4}, Status::ok}},
         {frame({1, 2}, 0, 1), frame({4}, 1024)}, 2}), caseName);

// Codecs with no packet structure to undo: the PCMU row shows a gap (1 then 5) still returns ok,
// and an empty payload returns ok yet adds no frame; the L16 row cuts a 4-byte payload to the
// maximum of 3 with truncated 1.
INSTANTIATE_TEST_SUITE_P(Passthrough, DepacketizerTable, ::testing::Values(
    Case{"PCMU payloads as they are, loss or not", "PCMU", {},
         {{1, 0, true, {0xFF, 0x7F, 0x00}, Status::ok},
          {5, 640, false, {0x01}, Status::ok},
          {6, 800, false, {}, Status::ok}},
         {frame({0xFF, 0x7F, 0x00}, 0), frame({0x01}, 640)}},
    Case{"unknown codecs pass through, cut to the maximum", "L16", {},
         {{1, 0, true, {1, 2, 3, 4}, Status::ok}},
         {frame({1, 2, 3}, 0, 1)}, 3}), caseName);

TEST(DepacketizerFactory, CodecNamesIgnoreCase) {
  FrameCollector out;
  // Lower-case name, with a maximum of 100 so the small units fit uncut.
  auto depacketizer = createDepacketizer("h264", {}, 100);
  Bytes const bytes = rtpPacket(1, 9, {0x78, 0x00, 0x01, 0x67, 0x00, 0x01, 0x68});
  RtpPacket packet;
  ASSERT_EQ(parseRtpPacket(bytes.data(), bytes.size(), packet), RtpParseStatus::ok);
  EXPECT_EQ(depacketizer->push(packet, false, out.sink()), Status::ok);
  EXPECT_EQ(out.frames.size(), 2u);  // STAP-A split, so not passed through
}

}  // namespace
