#pragma once
// RTSP requests, responses and interleaved binary frames as plain values,
// with their wire form. Parsing lives in RtspParser.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "media/RtspHeaders.h"

namespace media {

struct RtspRequest {
  std::string method;             // "DESCRIBE", kept as sent
  std::string uri;                // "rtsp://host/path" or "*"
  std::string version = "RTSP/1.0";
  RtspHeaders headers;
  std::string body;

  // The CSeq header as a number, if present and valid.
  std::optional<unsigned> cseq() const;
  // Start line, headers (Content-Length added for a body) and body.
  std::string serialise() const;
};

struct RtspResponse {
  std::string version = "RTSP/1.0";
  int statusCode = 200;
  std::string reason = "OK";
  RtspHeaders headers;
  std::string body;

  std::optional<unsigned> cseq() const;
  std::string serialise() const;
};

// "$", channel, 16-bit big-endian length, payload: RTP or RTCP carried on
// the RTSP TCP connection.
struct InterleavedFrame {
  std::uint8_t channel = 0;
  std::vector<std::uint8_t> payload;

  std::string serialise() const;
};

using RtspItem = std::variant<RtspRequest, RtspResponse, InterleavedFrame>;

// The standard reason phrase of a status code ("Unknown" when none).
char const* reasonPhrase(int statusCode);
// Header bytes of an interleaved frame; false when the payload is too long.
bool interleavedHeader(std::uint8_t channel, std::size_t size, std::uint8_t out[4]);

}  // namespace media
