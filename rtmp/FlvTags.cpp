/*
 * Builds FLV tag bodies byte by byte from relayed frames. It covers medium and codec
 * classification by SDP name, H.264 NAL unit and sequence header tags, the AAC sequence header and
 * frame tags, G.711 tags, and a millisecond clock per medium. Multi-byte fields are written
 * big-endian. Only MediaClock keeps state between calls.
 */
#include "rtmp/FlvTags.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

namespace flv {

namespace {

constexpr uint8_t kVideoKeyAvc = 0x17;
constexpr uint8_t kVideoInterAvc = 0x27;
constexpr uint8_t kAvcSequenceHeader = 0x00;
constexpr uint8_t kAvcNalUnit = 0x01;
// Two type bytes, three composition-time bytes and a four-byte length come before the NAL unit.
constexpr size_t kNalTagPrefix = 9;
// Sequence header bytes other than the SPS and PPS: 13 before the SPS and 3 between the SPS and
// the PPS.
constexpr size_t kAvcHeaderFixed = 16;

constexpr uint8_t kAudioAac = 0xAF;  // AAC, 44 kHz, 16 bit, stereo as FLV requires for AAC
constexpr uint8_t kAacSequenceHeader = 0x00;
constexpr uint8_t kAacRaw = 0x01;
constexpr uint8_t kDefaultAacConfig[2] = {0x12, 0x10};  // AAC LC, 44100 Hz, two channels
constexpr size_t kConfigChars = 4;

constexpr uint8_t kSoundFormatAlaw = 7;
constexpr uint8_t kSoundFormatMulaw = 8;
constexpr uint8_t kSampleSize16 = 0x02;

// The largest signed 32-bit value, where MediaClock starts again.
constexpr double kClockWrap = 2147483647.0;

// Writes the low 16 bits of v; any higher bits are dropped.
void putU16(uint8_t* p, size_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

void putU32(uint8_t* p, size_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Up to 5500 Hz gives 0, up to 11000 gives 1, up to 22000 gives 2, and anything higher gives 3, so
// 8000 gives 1 and 48000 gives 3.
uint8_t rateCode(unsigned clockRate) {
  if (clockRate <= 5500) return 0;
  if (clockRate <= 11000) return 1;
  if (clockRate <= 22000) return 2;
  return 3;
}

}  // namespace

bool matchesWord(std::string const& name, char const* word) {
  // A name shorter than the word fails, because its terminating zero differs from the word's next
  // character: vid is not video.
  return strncasecmp(name.c_str(), word, std::strlen(word)) == 0;
}

Medium classifyMedium(std::string const& mediumName) {
  if (matchesWord(mediumName, "video")) return Medium::video;
  if (matchesWord(mediumName, "audio")) return Medium::audio;
  return Medium::other;
}

Codec classifyCodec(std::string const& codecName) {
  if (matchesWord(codecName, "h264")) return Codec::h264;
  if (matchesWord(codecName, "MPEG4-GENERIC")) return Codec::aac;
  if (matchesWord(codecName, "PCMA")) return Codec::pcma;
  if (matchesWord(codecName, "PCMU")) return Codec::pcmu;
  return Codec::other;
}

std::vector<uint8_t> nalUnitTag(uint8_t const* nal, size_t size) {
  std::vector<uint8_t> body(kNalTagPrefix + size);
  // Only IDR slices are marked as key frames.
  bool const idr = size > 0 && nalUnitType(nal[0]) == kNalTypeIdr;
  body[0] = idr ? kVideoKeyAvc : kVideoInterAvc;
  body[1] = kAvcNalUnit;
  putU32(&body[5], size);  // bytes 2 to 4 stay 0: composition time
  if (size > 0) std::memcpy(&body[kNalTagPrefix], nal, size);
  return body;
}

size_t avcSequenceHeader(uint8_t const* sps, size_t spsSize, uint8_t const* pps, size_t ppsSize,
                         std::array<uint8_t, kAvcHeaderBufferSize>& buffer) {
  // A null PPS with size 0 passes and gives a header with an empty PPS entry.
  if (sps == nullptr || spsSize < kMinSpsSize || (pps == nullptr && ppsSize > 0)) return 0;
  size_t const room = kAvcHeaderBufferSize - kAvcHeaderFixed;
  // Written as two comparisons so that adding the sizes cannot overflow. With 1008 bytes of room,
  // an SPS of 30 and a PPS of 4 give a 50-byte header.
  if (ppsSize > room || spsSize > room - ppsSize) return 0;
  buffer.fill(0);
  uint8_t* p = buffer.data();
  p[0] = kVideoKeyAvc;
  p[1] = kAvcSequenceHeader;
  p[5] = 0x01;    // configuration version
  p[6] = sps[1];  // profile
  p[7] = sps[2];  // profile compatibility
  p[8] = sps[3];  // level
  p[9] = 0xFF;    // NAL unit lengths take 4 bytes
  p[10] = 0xE1;   // one SPS
  // The room check keeps both sizes below 1008, so each fits its 16-bit field.
  putU16(p + 11, spsSize);
  std::memcpy(p + 13, sps, spsSize);
  p[13 + spsSize] = 0x01;  // one PPS
  putU16(p + 14 + spsSize, ppsSize);
  if (ppsSize > 0) std::memcpy(p + 16 + spsSize, pps, ppsSize);
  return kAvcHeaderFixed + spsSize + ppsSize;
}

std::array<uint8_t, 4> aacSequenceHeader(std::string const& config) {
  std::array<uint8_t, 4> header{kAudioAac, kAacSequenceHeader, kDefaultAacConfig[0], kDefaultAacConfig[1]};
  if (config.size() < kConfigChars) return header;
  char digits[kConfigChars + 1] = {};
  std::memcpy(digits, config.data(), kConfigChars);
  char* end = nullptr;
  // strtol reads as many hex characters as it can: 1190 gives the bytes 0x11 0x90, while 12zz
  // reads only 0x12 and gives 0x00 0x12.
  long const value = std::strtol(digits, &end, 16);
  if (end == digits) return header;  // not a hexadecimal number at all
  unsigned long const low = static_cast<unsigned long>(value) & 0xFFFFu;
  if (low == 0) return header;
  header[2] = static_cast<uint8_t>(low >> 8);
  header[3] = static_cast<uint8_t>(low);
  return header;
}

std::vector<uint8_t> aacFrameTag(uint8_t const* frame, size_t size) {
  std::vector<uint8_t> body(2 + size);
  body[0] = kAudioAac;
  body[1] = kAacRaw;
  if (size > 0) std::memcpy(&body[2], frame, size);
  return body;
}

uint8_t g711HeaderByte(Codec codec, unsigned clockRate) {
  uint8_t const format = codec == Codec::pcma ? kSoundFormatAlaw : kSoundFormatMulaw;
  // The format goes in the top four bits, the rate code in bits 2 and 3 and the 16-bit flag in bit
  // 1, with bit 0 left for mono. PCMA at 8000 Hz gives 0x70 | 0x04 | 0x02 = 0x76.
  return static_cast<uint8_t>((format << 4) | (rateCode(clockRate) << 2) | kSampleSize16);
}

std::vector<uint8_t> g711FrameTag(Codec codec, unsigned clockRate, uint8_t const* samples, size_t size) {
  std::vector<uint8_t> body(1 + size);
  body[0] = g711HeaderByte(codec, clockRate);
  if (size > 0) std::memcpy(&body[1], samples, size);
  return body;
}

void MediaClock::advance(timeval presentationTime) {
  double const t = presentationTime.tv_usec / 1000000.0 + static_cast<double>(presentationTime.tv_sec);
  // A lastTime_ of 0 marks a clock with no frame yet, so the first frame only records its time. An
  // equal or earlier time adds nothing; frames at 10.000 s and then 10.040 s add 40 ms.
  if (lastTime_ != 0 && t > lastTime_) timestamp_ += 1000 * (t - lastTime_);
  // The clock drops to 0 instead of wrapping around, so the step that crosses the limit is lost.
  if (timestamp_ > kClockWrap) timestamp_ = 0;
  lastTime_ = t;
}

void MediaClock::reset() {
  lastTime_ = 0;
  timestamp_ = 0;
}

}  // namespace flv
