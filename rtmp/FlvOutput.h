#pragma once
#include <cstddef>
#include <cstdint>

// Where the frame path sends its FLV tags: one RTMP message per tag.
class FlvOutput {
 public:
  virtual ~FlvOutput() = default;
  virtual bool isConnected() const = 0;
  // Returns 1 when the message was sent.
  virtual int send(std::uint8_t const* body, std::size_t size, std::uint8_t packetType, int channel,
                   std::uint32_t timestamp) = 0;
};
