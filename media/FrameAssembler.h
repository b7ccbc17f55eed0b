#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/MediaFrame.h"

namespace media {

// Collects the fragments of one frame up to a maximum size and counts the
// bytes that did not fit.
class FrameAssembler {
 public:
  explicit FrameAssembler(size_t maxFrameSize) : maxFrameSize_(maxFrameSize) {}

  void start(uint32_t rtpTimestamp);
  void append(uint8_t const* data, size_t size);
  void clear();

  bool active() const { return active_; }
  uint32_t rtpTimestamp() const { return rtpTimestamp_; }
  size_t size() const { return buffer_.size(); }
  uint8_t const* data() const { return buffer_.data(); }
  MediaFrame frame() const;

 private:
  size_t const maxFrameSize_;
  std::vector<uint8_t> buffer_;
  size_t truncatedBytes_ = 0;
  uint32_t rtpTimestamp_ = 0;
  bool active_ = false;
};

}  // namespace media
