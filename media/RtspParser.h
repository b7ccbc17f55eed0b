#pragma once
// Pure parser for one RTSP TCP stream: requests, responses and interleaved
// binary frames in any mix. Bytes in; ok (one item out), need more, or bad.
#include <cstddef>
#include <string>
#include <string_view>

#include "media/RtspMessage.h"

namespace media {

enum class ParseStatus { ok, needMore, bad };

struct ParseLimits {
  std::size_t maxHeaderBytes = 16 * 1024;  // start line and headers
  std::size_t maxHeaderCount = 64;
  std::size_t maxBodyBytes = 1024 * 1024;  // Content-Length cap
};

// Parses one item from the front of `data`. On ok, `consumed` is the number
// of bytes it took (leading blank lines included). Input that cannot start
// or be a valid item is bad at once, without waiting for more bytes.
ParseStatus parseRtspItem(std::string_view data, RtspItem& item, std::size_t& consumed,
                          ParseLimits const& limits = {});

// Buffers a byte stream and yields its items in order. A bad stream stays
// bad until clear(): framing is lost, so the connection should be dropped.
class RtspStreamParser {
 public:
  explicit RtspStreamParser(ParseLimits limits = {}) : limits_(limits) {}

  void feed(char const* data, std::size_t size);
  ParseStatus next(RtspItem& item);
  std::size_t buffered() const { return buffer_.size() - start_; }
  void clear();

 private:
  ParseLimits limits_;
  std::string buffer_;
  std::size_t start_ = 0;
  bool bad_ = false;
};

}  // namespace media
