#pragma once
#include <sys/time.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// FLV tag bodies for the RTMP relay, built from the frames of the pull
// client. Pure code: bytes in, bytes out.
namespace flv {

enum class Medium { video, audio, other };
enum class Codec { h264, aac, pcma, pcmu, other };

// Compares ignoring case over the expected word's length only, so "VIDEO"
// and "video2" are video, "H264" and "h264x" are H.264.
bool matchesWord(std::string const& name, char const* word);
Medium classifyMedium(std::string const& mediumName);
Codec classifyCodec(std::string const& codecName);

constexpr uint8_t kMessageVideo = 9;
constexpr uint8_t kMessageAudio = 8;
constexpr int kChunkStreamVideo = 4;
constexpr int kChunkStreamAudio = 5;

constexpr uint8_t kNalTypeIdr = 5;
constexpr uint8_t kNalTypeSps = 7;
constexpr uint8_t kNalTypePps = 8;
inline uint8_t nalUnitType(uint8_t firstByte) { return firstByte & 0x1F; }

// H.264 NAL unit tag: 0x17 (IDR) or 0x27, AVC NAL unit, CTS 0, 32-bit
// length, the NAL unit with its header byte.
std::vector<uint8_t> nalUnitTag(uint8_t const* nal, size_t size);

constexpr size_t kAvcHeaderBufferSize = 1024;
constexpr size_t kMinSpsSize = 4;  // the header copies SPS bytes 1 to 3
// AVC sequence header (one SPS, one PPS) written into buffer; returns its
// length, or 0 when the SPS is shorter than 4 bytes or the pair does not fit.
size_t avcSequenceHeader(uint8_t const* sps, size_t spsSize, uint8_t const* pps, size_t ppsSize,
                         std::array<uint8_t, kAvcHeaderBufferSize>& buffer);

// AAC sequence header 0xAF 0x00 plus two AudioSpecificConfig bytes read from
// the SDP "config" attribute's first four characters (0x12 0x10 when it is
// shorter, not hexadecimal, or its low 16 bits are zero).
std::array<uint8_t, 4> aacSequenceHeader(std::string const& config);
std::vector<uint8_t> aacFrameTag(uint8_t const* frame, size_t size);

// G.711 header byte by codec (PCMA or PCMU) and RTP clock rate in Hz.
uint8_t g711HeaderByte(Codec codec, unsigned clockRate);
std::vector<uint8_t> g711FrameTag(Codec codec, unsigned clockRate, uint8_t const* samples, size_t size);

// One medium's message clock in milliseconds: starts at 0 with the first
// frame, advances by presentation-time differences, never runs backwards,
// and starts again at 0 when it passes 2147483647 ms.
class MediaClock {
 public:
  void advance(timeval presentationTime);
  void reset();
  uint32_t milliseconds() const { return static_cast<uint32_t>(timestamp_); }
  double exact() const { return timestamp_; }

 private:
  double lastTime_ = 0;
  double timestamp_ = 0;
};

}  // namespace flv
