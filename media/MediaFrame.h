#pragma once
#include <sys/time.h>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace media {

// One frame of a track as it is handed on: one H.264 or H.265 NAL unit
// without start code, one AAC access unit without ADTS header, or the
// payload of one packet for every other codec.
struct MediaFrame {
  uint8_t const* data = nullptr;  // valid only during the sink call
  size_t size = 0;                // bytes at data
  size_t truncatedBytes = 0;      // bytes cut off beyond the maximum frame size
  timeval presentationTime{};     // wall-clock time of the frame
  uint32_t rtpTimestamp = 0;      // the frame's RTP timestamp
};

using FrameSink = std::function<void(MediaFrame const&)>;

}  // namespace media
