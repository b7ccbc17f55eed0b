#pragma once
// Packets on their way to viewers: one immutable buffer per packet, shared
// by every viewer it goes to, and the per-viewer delivery endpoint.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace media {

using SharedPacket = std::shared_ptr<std::vector<std::uint8_t> const>;

inline SharedPacket makePacket(std::uint8_t const* data, std::size_t size) {
  return std::make_shared<std::vector<std::uint8_t> const>(data, data + size);
}

// One viewer's delivery of one track (RTP over its RTSP connection or over
// UDP). Sending only queues or hands the packet to the kernel: it never
// blocks and never calls back into the sender.
class PacketSink {
 public:
  virtual ~PacketSink() = default;
  virtual void sendRtp(SharedPacket const& packet) = 0;
  virtual void sendRtcp(SharedPacket const& packet) = 0;
};

}  // namespace media
