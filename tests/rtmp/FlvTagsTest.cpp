// FLV tag bodies and message clocks of the relay, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtmp/FlvTags.h"

using namespace flv;

namespace {

using Bytes = std::vector<uint8_t>;

// Builds a timeval from whole seconds and microseconds exactly, with no rounding.
timeval at(long seconds, long micros = 0) {
  timeval t{};
  t.tv_sec = seconds;
  t.tv_usec = micros;
  return t;
}

// Each NAL unit becomes one tag whose first byte depends on whether it is an IDR slice, followed
// by the size of the NAL unit in four big-endian bytes at offsets 5 to 8 and then the unit itself.
TEST(FlvTags, NalUnitTags) {
  struct Case {
    Bytes nal;
    Bytes tag;
  } const cases[] = {
      {{0x65, 0x88, 0x84}, {0x17, 0x01, 0, 0, 0, 0, 0, 0, 3, 0x65, 0x88, 0x84}},  // IDR slice
      {{0x41, 0x9A}, {0x27, 0x01, 0, 0, 0, 0, 0, 0, 2, 0x41, 0x9A}},              // non-IDR slice
      {{0x06, 0x05}, {0x27, 0x01, 0, 0, 0, 0, 0, 0, 2, 0x06, 0x05}},              // SEI
      {{0x09}, {0x27, 0x01, 0, 0, 0, 0, 0, 0, 1, 0x09}},                          // access unit delimiter
  };
  for (auto const& c : cases) EXPECT_EQ(nalUnitTag(c.nal.data(), c.nal.size()), c.tag);
  // 0x012345 bytes is more than 65535, so a length written in fewer bytes, or in the wrong order,
  // fails the comparison.
  Bytes big(0x012345, 0x41);
  Bytes const tag = nalUnitTag(big.data(), big.size());
  EXPECT_EQ(Bytes(tag.begin() + 5, tag.begin() + 9), (Bytes{0x00, 0x01, 0x23, 0x45}));
}

// The header copies the whole SPS and PPS after 16 fixed bytes, so its length here is 16 + 6 + 4 =
// 26.
TEST(FlvTags, AvcSequenceHeader) {
  Bytes const sps = {0x67, 0x64, 0x00, 0x1F, 0xAC, 0xD9};
  Bytes const pps = {0x68, 0xEB, 0xE3, 0xCB};
  std::array<uint8_t, kAvcHeaderBufferSize> buffer{};
  size_t const length = avcSequenceHeader(sps.data(), sps.size(), pps.data(), pps.size(), buffer);
  Bytes const expected = {0x17, 0x00, 0, 0, 0, 0x01, 0x64, 0x00, 0x1F, 0xFF, 0xE1, 0x00, 0x06,
                          0x67, 0x64, 0x00, 0x1F, 0xAC, 0xD9, 0x01, 0x00, 0x04, 0x68, 0xEB, 0xE3, 0xCB};
  ASSERT_EQ(length, 16 + sps.size() + pps.size());
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<long>(length)), expected);
}

// The result is 0 when the SPS is under 4 bytes or when 16 + SPS + PPS does not fit the buffer: 16
// + 1000 + 8 = 1024 fills it exactly, and one more PPS byte is refused. A 70000-byte PPS is
// refused in the same way.
TEST(FlvTags, AvcSequenceHeaderRefusesWhatCannotBeBuilt) {
  std::array<uint8_t, kAvcHeaderBufferSize> buffer{};
  Bytes const shortSps = {0x67, 0x64, 0x00};
  Bytes const pps = {0x68, 0xEB};
  EXPECT_EQ(avcSequenceHeader(shortSps.data(), shortSps.size(), pps.data(), pps.size(), buffer), 0u);
  // SPS and PPS of 1008 bytes together fill the buffer exactly; one more does not fit.
  Bytes sps(1000, 0x67);
  Bytes fill(8, 0x68);
  EXPECT_EQ(avcSequenceHeader(sps.data(), sps.size(), fill.data(), fill.size(), buffer), 1024u);
  EXPECT_EQ(buffer[1023], 0x68);
  fill.push_back(0x68);
  EXPECT_EQ(avcSequenceHeader(sps.data(), sps.size(), fill.data(), fill.size(), buffer), 0u);
  Bytes hugePps(70000, 0x68);
  EXPECT_EQ(avcSequenceHeader(sps.data(), 4, hugePps.data(), hugePps.size(), buffer), 0u);
}

// The rows show the config's first four characters parsed as a signed hexadecimal number that
// accepts leading blanks, a 0x prefix and a sign, and stops at the first non-digit. Its low 16
// bits go into bytes 2 and 3, high byte first: "-001" gives 0xFFFF and "12g0" gives 0x0012. A
// value of zero, a config under four characters or one with no digits falls back to 0x12 0x10.
TEST(FlvTags, AacSequenceHeaderFromConfig) {
  struct Case {
    char const* config;
    uint8_t first;
    uint8_t second;
  } const cases[] = {
      {"", 0x12, 0x10},            // no config attribute
      {"119", 0x12, 0x10},         // shorter than four characters
      {"1190", 0x11, 0x90},
      {"0000", 0x12, 0x10},        // low 16 bits zero
      {"121056E500", 0x12, 0x10},  // first four characters only
      {"1408", 0x14, 0x08},
      {"zz12", 0x12, 0x10},        // not a hexadecimal number
      {" 119", 0x01, 0x19},        // leading white space accepted
      {"0x11", 0x00, 0x11},        // prefix accepted
      {"-001", 0xFF, 0xFF},        // sign accepted
      {"12g0", 0x00, 0x12},        // stops at the first non-digit
  };
  for (auto const& c : cases) {
    std::array<uint8_t, 4> const expected{0xAF, 0x00, c.first, c.second};
    EXPECT_EQ(aacSequenceHeader(c.config), expected) << '"' << c.config << '"';
  }
}

// AAC frame tags put 0xAF 0x01 before the frame; G711 tags put a single header byte before the
// samples.
TEST(FlvTags, AudioFrameTags) {
  Bytes const aac = {0x21, 0x10, 0x05};
  EXPECT_EQ(aacFrameTag(aac.data(), aac.size()), (Bytes{0xAF, 0x01, 0x21, 0x10, 0x05}));
  Bytes const samples = {0xFF, 0x7F};
  EXPECT_EQ(g711FrameTag(Codec::pcmu, 8000, samples.data(), samples.size()), (Bytes{0x86, 0xFF, 0x7F}));
  EXPECT_EQ(g711FrameTag(Codec::pcma, 8000, samples.data(), samples.size()), (Bytes{0x76, 0xFF, 0x7F}));
}

// The header byte depends on the codec and on the rate band: up to 5500, up to 11000, up to 22000,
// or above. Each bound is inclusive, as the 5500 and 5501 rows show.
TEST(FlvTags, G711HeaderByteByCodecAndRate) {
  struct Case {
    unsigned rate;
    uint8_t pcma;
    uint8_t pcmu;
  } const cases[] = {
      {0, 0x72, 0x82},     {5500, 0x72, 0x82},  {5501, 0x76, 0x86},  {8000, 0x76, 0x86},
      {11000, 0x76, 0x86}, {11001, 0x7A, 0x8A}, {16000, 0x7A, 0x8A}, {22000, 0x7A, 0x8A},
      {22001, 0x7E, 0x8E}, {48000, 0x7E, 0x8E},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(g711HeaderByte(Codec::pcma, c.rate), c.pcma) << c.rate;
    EXPECT_EQ(g711HeaderByte(Codec::pcmu, c.rate), c.pcmu) << c.rate;
  }
}

// Both functions match a known name as a case-insensitive prefix, so "videos" and "H2640" match
// while "vid", "H26" and "H265" do not.
TEST(FlvTags, MediumAndCodecComparePrefixesIgnoringCase) {
  EXPECT_EQ(classifyMedium("video"), Medium::video);
  EXPECT_EQ(classifyMedium("VIDEO"), Medium::video);
  EXPECT_EQ(classifyMedium("videos"), Medium::video);
  EXPECT_EQ(classifyMedium("vid"), Medium::other);
  EXPECT_EQ(classifyMedium("Audio"), Medium::audio);
  EXPECT_EQ(classifyMedium("application"), Medium::other);
  EXPECT_EQ(classifyMedium(""), Medium::other);

  struct Case {
    char const* name;
    Codec codec;
  } const cases[] = {
      {"H264", Codec::h264},         {"h264", Codec::h264},   {"H2640", Codec::h264},
      {"H265", Codec::other},        {"H26", Codec::other},   {"mpeg4-generic", Codec::aac},
      {"MPEG4-GENERIC", Codec::aac}, {"PCMA", Codec::pcma},   {"pcmu", Codec::pcmu},
      {"L16", Codec::other},         {"MP4A-LATM", Codec::other},
  };
  for (auto const& c : cases) EXPECT_EQ(classifyCodec(c.name), c.codec) << c.name;
}

// One clock scenario: wall times fed in order and the millisecond reading expected after each.
struct ClockCase {
  char const* name;
  std::vector<timeval> times;
  std::vector<uint32_t> milliseconds;
};

// Readings are whole milliseconds since the first advance. In the wrap case, 648000 µs past
// 2147483 s exceeds 2147483647 ms and reads 0, and 200000 µs later the clock reads 200, so
// counting goes on from the restart.
TEST(FlvTags, MediaClock) {
  ClockCase const cases[] = {
      {"250 ms steps", {at(100), at(100), at(100, 250000), at(100, 500000), at(100, 750000)}, {0, 0, 250, 500, 750}},
      {"a 40 ms step whose double difference falls short truncates to 39",
       {at(1700000000, 0), at(1700000000, 40000)},
       {0, 39}},
      {"going back a second holds, then counts from the earlier time",
       {at(10), at(11), at(10), at(10, 500000)},
       {0, 1000, 1000, 1500}},
      {"passing 2147483647 ms starts again at 0",
       {at(1000), at(1000 + 2147483), at(1000 + 2147483, 648000), at(1000 + 2147483, 848000)},
       {0, 2147483000u, 0, 200}},
  };
  for (ClockCase const& c : cases) {
    MediaClock clock;
    std::vector<uint32_t> got;
    for (timeval t : c.times) {
      clock.advance(t);
      got.push_back(clock.milliseconds());
    }
    EXPECT_EQ(got, c.milliseconds) << c.name;
  }
  // reset forgets the start time, so the next advance counts as the first and reads 0, even though
  // 2 s have passed since at(5).
  MediaClock clock;
  clock.advance(at(5));
  clock.advance(at(6));
  clock.reset();
  clock.advance(at(7));
  EXPECT_EQ(clock.milliseconds(), 0u);
}

}  // namespace
