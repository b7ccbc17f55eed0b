/*
 * Accumulates one frame's fragments into an owned buffer capped at the maximum frame size. start
 * begins a frame, append adds data, frame exposes the result, and clear ends it.
 */
#include "media/FrameAssembler.h"

namespace media {

void FrameAssembler::start(uint32_t rtpTimestamp) {
  buffer_.clear();
  truncatedBytes_ = 0;
  rtpTimestamp_ = rtpTimestamp;
  active_ = true;
}

void FrameAssembler::append(uint8_t const* data, size_t size) {
  // Example: max 1000, buffer 900, append 300 bytes: room 100, taken 100, truncatedBytes_ grows by
  // 200. A full buffer gives room 0, so later data is only counted.
  size_t const room = maxFrameSize_ > buffer_.size() ? maxFrameSize_ - buffer_.size() : 0;
  size_t const taken = size < room ? size : room;
  if (taken > 0) buffer_.insert(buffer_.end(), data, data + taken);
  truncatedBytes_ += size - taken;
}

void FrameAssembler::clear() {
  buffer_.clear();
  truncatedBytes_ = 0;
  active_ = false;
}

MediaFrame FrameAssembler::frame() const {
  MediaFrame frame;
  // Points into buffer_. The pointer is valid only until the next start, append or clear.
  frame.data = buffer_.data();
  frame.size = buffer_.size();
  frame.truncatedBytes = truncatedBytes_;
  frame.rtpTimestamp = rtpTimestamp_;
  return frame;
}

}  // namespace media
