// Fuzz target for the receiving side of a track: RTP and RTCP packets in any
// order into a receiver of each codec, plus receiver reports in between.
// Input: one byte choosing the track, then records of a kind byte, a 16-bit
// length and that many bytes.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "media/Rtcp.h"
#include "media/RtpReceiver.h"

namespace {

struct Track {
  char const* codec;
  unsigned clockRate;
  std::map<std::string, std::string> fmtp;
  size_t maxFrameSize;
};

Track const kTracks[] = {
    {"H264", 90000, {}, 2048000},
    {"H264", 90000, {}, 16},
    {"H265", 90000, {}, 2048000},
    {"H265", 90000, {{"sprop-max-don-diff", "1"}}, 64},
    {"MPEG4-GENERIC", 44100, {{"sizelength", "13"}, {"indexlength", "3"}, {"indexdeltalength", "3"}}, 2048000},
    {"MPEG4-GENERIC", 48000, {{"sizelength", "6"}, {"indexlength", "2"}, {"indexdeltalength", "2"}}, 8},
    {"MPEG4-GENERIC", 16000,
     {{"sizelength", "13"}, {"indexlength", "3"}, {"indexdeltalength", "3"}, {"ctsdeltalength", "7"},
      {"dtsdeltalength", "5"}, {"randomaccessindication", "1"}, {"streamstateindication", "2"},
      {"auxiliarydatasizelength", "9"}},
     2048000},
    {"MPEG4-GENERIC", 8000, {}, 2048000},
    {"PCMU", 8000, {}, 2048000},
    {"PCMA", 0, {}, 4},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  if (size < 1) return 0;
  Track const& track = kTracks[data[0] % (sizeof kTracks / sizeof kTracks[0])];
  media::RtpReceiver receiver(track.codec, track.clockRate, track.fmtp, track.maxFrameSize);
  size_t delivered = 0;
  media::FrameSink const sink = [&](media::MediaFrame const& frame) {
    // Touch every byte so that reads past the buffer show up.
    for (size_t i = 0; i < frame.size; ++i) delivered += frame.data[i];
  };
  timeval now{1700000000, 0};
  size_t offset = 1;
  while (size - offset >= 3) {
    uint8_t const kind = data[offset];
    size_t length = (size_t{data[offset + 1]} << 8) | data[offset + 2];
    offset += 3;
    if (length > size - offset) length = size - offset;
    uint8_t const* record = data + offset;
    offset += length;
    now.tv_usec += kind * 97;
    if (now.tv_usec >= 1000000) {
      now.tv_usec -= 1000000;
      ++now.tv_sec;
    }
    switch (kind % 4) {
      case 0:
      case 1: receiver.onRtp(record, length, now, sink); break;
      case 2: receiver.onRtcp(record, length, now); break;
      default: {
        std::vector<uint8_t> const report = receiver.receiverReport(now);
        media::RtcpCompound const parsed = media::parseRtcpCompound(report.data(), report.size());
        if (!parsed.ok()) __builtin_trap();  // our own reports must always read back
      }
    }
  }
  return delivered == 0xFFFFFFFF ? 1 : 0;
}
