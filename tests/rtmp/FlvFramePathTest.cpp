// The frame path's decisions on a recording link: which frames become which
// messages, on which chunk stream, with which timestamp, and which are
// kept or dropped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtmp/FlvFramePath.h"
#include "rtmp/RelaySubsession.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Outcome = FlvFramePath::Outcome;

// One message handed to the output: its FLV tag body, RTMP packet type, chunk stream and timestamp
// in milliseconds.
struct Message {
  Bytes body;
  uint8_t type;
  int channel;
  uint32_t timestamp;
};

// Output double that records every send. connected drives isConnected, and failSends makes send
// return 0 without recording anything, which is how the tests make a send fail.
class RecordingOutput : public FlvOutput {
 public:
  bool isConnected() const override { return connected; }
  int send(uint8_t const* body, size_t size, uint8_t packetType, int channel, uint32_t timestamp) override {
    if (failSends) return 0;
    messages.push_back({Bytes(body, body + size), packetType, channel, timestamp});
    return 1;
  }
  bool connected = true;
  bool failSends = false;
  std::vector<Message> messages;
};

// Builds a relay subsession from a bare SDP track; an empty config leaves the fmtp "config"
// attribute absent rather than present and empty.
RelaySubsession subsession(std::string medium, std::string codec, unsigned rate, std::string config = "") {
  media::SdpTrack track;
  track.medium = std::move(medium);
  track.codecName = std::move(codec);
  track.clockRate = rate;
  if (!config.empty()) track.fmtp["config"] = config;
  return RelaySubsession(track);
}

// Converts seconds to a timeval and rounds the microseconds to nearest; at(1000.5) gives 1000 s
// and 500000 µs.
timeval at(double seconds) {
  timeval t{};
  t.tv_sec = static_cast<long>(seconds);
  t.tv_usec = static_cast<long>((seconds - static_cast<double>(t.tv_sec)) * 1e6 + 0.5);
  return t;
}

// Short NAL units named by their role; kSps2 differs from kSps, so a header rebuilt from a later
// SPS would show in the comparison.
Bytes const kSps = {0x67, 0x42, 0xC0, 0x15, 0xD9};
Bytes const kSps2 = {0x67, 0x64, 0x00, 0x1F, 0xAC};
Bytes const kPps = {0x68, 0xCB, 0x8C};
Bytes const kIdr = {0x65, 0x88};
Bytes const kSlice = {0x41, 0x9A};

class FramePathTest : public ::testing::Test {
 protected:
  // Every push goes through the fixture's shared output and path, so stored parameter sets and
  // clocks carry over from one push to the next within a test.
  Outcome push(RelaySubsession const& s, Bytes const& frame, double seconds) {
    return path.afterFrameOut(out, frame.data(), frame.size(), s, at(seconds));
  }
  RelaySubsession video = subsession("video", "H264", 90000);
  RecordingOutput out;
  FlvFramePath path;
};

// The first SPS is only kept; the PPS after it completes the sequence header, which becomes the
// first message. Each later PPS resends a header built from the stored first SPS, while the second
// SPS is dropped. Video timestamps count from the first frame, so t0 gives 0 and t0 + 0.25 s gives
// 250.
TEST_F(FramePathTest, ParameterSetsBecomeOneSequenceHeaderThenEachNalUnitIsAMessage) {
  double const t0 = 1000.5;
  EXPECT_EQ(push(video, kSps, t0), Outcome::kept);
  EXPECT_EQ(push(video, kPps, t0), Outcome::sent);
  EXPECT_EQ(push(video, kIdr, t0), Outcome::sent);
  EXPECT_EQ(push(video, kSlice, t0 + 0.25), Outcome::sent);
  EXPECT_EQ(push(video, kSps2, t0 + 0.5), Outcome::dropped) << "a later SPS is ignored";
  EXPECT_EQ(push(video, kPps, t0 + 0.5), Outcome::sent);
  EXPECT_EQ(push(video, kSlice, t0 + 0.75), Outcome::sent);

  ASSERT_EQ(out.messages.size(), 5u);
  // The expected header is 24 bytes, which is 16 + 5 (SPS) + 3 (PPS), the same size rule that
  // FlvTagsTest checks.
  Bytes const header = {0x17, 0x00, 0, 0, 0, 0x01, 0x42, 0xC0, 0x15, 0xFF, 0xE1, 0x00, 0x05,
                        0x67, 0x42, 0xC0, 0x15, 0xD9, 0x01, 0x00, 0x03, 0x68, 0xCB, 0x8C};
  EXPECT_EQ(out.messages[0].body, header);
  // An IDR slice becomes a single message whose four bytes before the NAL unit hold its length, 2
  // here.
  EXPECT_EQ(out.messages[1].body, (Bytes{0x17, 0x01, 0, 0, 0, 0, 0, 0, 2, 0x65, 0x88}));
  // A non-IDR slice gets a different first byte than the IDR slice.
  EXPECT_EQ(out.messages[2].body[0], 0x27);
  EXPECT_EQ(out.messages[3].body, header) << "built from the first SPS";
  std::vector<uint32_t> timestamps;
  for (auto const& m : out.messages) {
    EXPECT_EQ(m.type, 9);
    EXPECT_EQ(m.channel, 4);
    timestamps.push_back(m.timestamp);
  }
  EXPECT_EQ(timestamps, (std::vector<uint32_t>{0, 0, 250, 500, 750}));
}

// A PPS with no SPS stored is kept but cannot form a header, and the SPS after it is kept as well;
// nothing is sent until a PPS arrives while an SPS is stored. The header's timestamp of 250 shows
// that the clock started with the first PPS at 10 s.
TEST_F(FramePathTest, PpsBeforeSpsWaitsForTheNextPps) {
  EXPECT_EQ(push(video, kPps, 10), Outcome::kept);
  EXPECT_EQ(push(video, kSps, 10), Outcome::kept);
  EXPECT_TRUE(out.messages.empty());
  EXPECT_EQ(push(video, kPps, 10.25), Outcome::sent);
  ASSERT_EQ(out.messages.size(), 1u);
  EXPECT_EQ(out.messages[0].body[1], 0x00);
  EXPECT_EQ(out.messages[0].timestamp, 250u);
}

// An SPS under 4 bytes is dropped outright. A 1006-byte SPS is stored, but with a 3-byte PPS the
// header needs 16 + 1006 + 3 = 1025 bytes, one more than fits, so that PPS is dropped and nothing
// is sent.
TEST_F(FramePathTest, ParameterSetsThatCannotFormAHeaderAreNeverSent) {
  EXPECT_EQ(push(video, Bytes{0x67, 0x42, 0xC0}, 1), Outcome::dropped) << "SPS shorter than 4 bytes";
  EXPECT_EQ(push(video, kPps, 1), Outcome::kept);
  EXPECT_EQ(push(video, Bytes(1006, 0x67), 1), Outcome::kept);
  EXPECT_EQ(push(video, kPps, 1), Outcome::dropped) << "1006 + 3 bytes do not fit the 1024-byte header";
  EXPECT_TRUE(out.messages.empty());
}

// A null frame of size 0 must be rejected before any byte is read.
TEST_F(FramePathTest, EmptyVideoFrameIsDroppedWithoutReadingIt) {
  EXPECT_EQ(path.afterFrameOut(out, nullptr, 0, video, at(5)), Outcome::dropped);
  EXPECT_TRUE(out.messages.empty());
}

// For each config, a fresh path and output show that the first AAC frame on a link produces the
// AAC sequence header in place of the frame data, and only the second frame goes out as audio. A
// missing config, one with zero low 16 bits or one that is not hexadecimal falls back to the
// default header, and a longer config uses only its first four characters. After newLink the
// header is sent again and the clock restarts, so the frame at 9 s is stamped 0.
TEST_F(FramePathTest, AacHeaderReplacesTheFirstFrameOnEveryLink) {
  struct Case {
    std::string config;
    Bytes header;
  } const cases[] = {
      {"", {0xAF, 0x00, 0x12, 0x10}},
      {"1190", {0xAF, 0x00, 0x11, 0x90}},
      {"0000", {0xAF, 0x00, 0x12, 0x10}},
      {"121056E500", {0xAF, 0x00, 0x12, 0x10}},
      {"zz90", {0xAF, 0x00, 0x12, 0x10}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.config);
    RecordingOutput link;
    FlvFramePath fresh;
    RelaySubsession aac = subsession("audio", "MPEG4-GENERIC", 44100, c.config);
    Bytes const frame = {0x21, 0x10};
    EXPECT_EQ(fresh.afterFrameOut(link, frame.data(), frame.size(), aac, at(7)), Outcome::sent);
    EXPECT_EQ(fresh.afterFrameOut(link, frame.data(), frame.size(), aac, at(7.125)), Outcome::sent);
    ASSERT_EQ(link.messages.size(), 2u);
    EXPECT_EQ(link.messages[0].body, c.header);
    EXPECT_EQ(link.messages[1].body, (Bytes{0xAF, 0x01, 0x21, 0x10}));
    EXPECT_EQ(link.messages[1].type, 8);
    EXPECT_EQ(link.messages[1].channel, 5);
    // 7.125 s − 7 s = 0.125 s, which gives 125 ms; audio frames use packet type 8 on chunk stream
    // 5.
    EXPECT_EQ(link.messages[1].timestamp, 125u);
    // A new link sends the header again and starts the clock at 0.
    fresh.newLink();
    fresh.afterFrameOut(link, frame.data(), frame.size(), aac, at(9));
    ASSERT_EQ(link.messages.size(), 3u);
    EXPECT_EQ(link.messages[2].body, c.header);
    EXPECT_EQ(link.messages[2].timestamp, 0u);
  }
}

// A header whose send fails is not marked as sent, so the next frame sends it again; the
// lower-case codec name still counts as AAC. The timestamp of 20 shows that the clock already
// started with the failed attempt at 1 s.
TEST_F(FramePathTest, FailedAacHeaderIsTriedAgainWithTheNextFrame) {
  RelaySubsession aac = subsession("audio", "mpeg4-generic", 48000, "1190");
  Bytes const frame = {0x21};
  out.failSends = true;
  EXPECT_EQ(push(aac, frame, 1), Outcome::sendFailed);
  out.failSends = false;
  EXPECT_EQ(push(aac, frame, 1.02), Outcome::sent);
  ASSERT_EQ(out.messages.size(), 1u);
  EXPECT_EQ(out.messages[0].body, (Bytes{0xAF, 0x00, 0x11, 0x90}));
  EXPECT_EQ(out.messages[0].timestamp, 20u);
}

// Each G711 frame gets one header byte chosen by codec and rate, so 160 samples become a 161-byte
// body. PCMU and PCMA share the audio clock: 3.02 s − 3 s gives 20 ms.
TEST_F(FramePathTest, G711FramesCarryTheirHeaderByte) {
  RelaySubsession pcmu = subsession("audio", "PCMU", 8000);
  RelaySubsession pcma = subsession("audio", "PCMA", 16000);
  Bytes const samples(160, 0x55);
  EXPECT_EQ(push(pcmu, samples, 3), Outcome::sent);
  EXPECT_EQ(push(pcma, samples, 3.02), Outcome::sent);
  ASSERT_EQ(out.messages.size(), 2u);
  EXPECT_EQ(out.messages[0].body.size(), 161u);
  EXPECT_EQ(out.messages[0].body[0], 0x86);
  EXPECT_EQ(out.messages[1].body[0], 0x7A);
  EXPECT_EQ(out.messages[1].timestamp, 20u);
}

// Frames of an unsupported codec, or of a medium that is neither audio nor video, are dropped. The
// dropped L16 audio frames still start the audio clock, so PCMU at 50.75 s is stamped 750 ms,
// counting from 50 s, while videoTimestamp stays 0.
TEST_F(FramePathTest, OtherCodecsAreDroppedButAudioStillAdvancesItsClock) {
  RelaySubsession l16 = subsession("audio", "L16", 44100);
  RelaySubsession h265 = subsession("video", "H265", 90000);
  RelaySubsession data = subsession("application", "H264", 90000);
  RelaySubsession pcmu = subsession("audio", "PCMU", 8000);
  Bytes const frame = {0x40, 0x01};
  EXPECT_EQ(push(l16, frame, 50), Outcome::dropped);
  EXPECT_EQ(push(h265, frame, 50), Outcome::dropped);
  EXPECT_EQ(push(data, frame, 50), Outcome::dropped);
  EXPECT_EQ(push(l16, frame, 50.5), Outcome::dropped);
  EXPECT_EQ(push(pcmu, frame, 50.75), Outcome::sent);
  ASSERT_EQ(out.messages.size(), 1u);
  EXPECT_EQ(out.messages[0].timestamp, 750u);
  EXPECT_EQ(path.videoTimestamp(), 0u);
}

// A step back in time holds the timestamp, and the next step counts from the earlier time: 100 →
// 101 gives 1000, the return to 100 keeps 1000, and 100.5 adds 500 to give 1500.
TEST_F(FramePathTest, ClocksNeverRunBackwardsAndWrap) {
  EXPECT_EQ(push(video, kSlice, 100), Outcome::sent);
  push(video, kSlice, 101);
  push(video, kSlice, 100);    // one second back: stays
  push(video, kSlice, 100.5);  // counts from the earlier time
  std::vector<uint32_t> timestamps;
  for (auto const& m : out.messages) timestamps.push_back(m.timestamp);
  EXPECT_EQ(timestamps, (std::vector<uint32_t>{0, 1000, 1000, 1500}));

  FlvFramePath wrapping;
  RecordingOutput link;
  wrapping.afterFrameOut(link, kSlice.data(), kSlice.size(), video, at(1));
  // 2147483 s is 2147483000 ms, still under 2147483647; another 0.7 s passes that limit, and the
  // clock restarts at 0.
  wrapping.afterFrameOut(link, kSlice.data(), kSlice.size(), video, at(1 + 2147483.0));
  wrapping.afterFrameOut(link, kSlice.data(), kSlice.size(), video, at(1 + 2147483.7));
  ASSERT_EQ(link.messages.size(), 3u);
  EXPECT_EQ(link.messages[1].timestamp, 2147483000u);
  EXPECT_EQ(link.messages[2].timestamp, 0u) << "past 2147483647 ms the clock starts again";
}

// While isConnected is false, every frame reports linkDown and nothing is stored, so after
// reconnecting a PPS finds no SPS and is only kept.
TEST_F(FramePathTest, LinkDownDropsEverythingAndKeepsNoState) {
  out.connected = false;
  EXPECT_EQ(push(video, kSps, 1), Outcome::linkDown);
  EXPECT_EQ(push(video, kPps, 1), Outcome::linkDown);
  out.connected = true;
  EXPECT_EQ(push(video, kPps, 2), Outcome::kept) << "the SPS was not stored while the link was down";
  EXPECT_TRUE(out.messages.empty());
}

}  // namespace
