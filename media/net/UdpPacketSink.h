#pragma once
// Delivery over UDP: a pair of server ports (RTP even, RTCP odd) taken from
// a first port upwards, sending to the viewer's client ports. Whatever the
// viewer sends to either port (receiver reports, NAT openers) counts as a
// sign of life.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/ip/udp.hpp>

#include "media/TransportHeader.h"
#include "media/net/EventLoop.h"
#include "media/net/PacketSink.h"

namespace media {

class UdpPacketSink : public PacketSink {
 public:
  // Tries port pairs from `firstPort` on; nullptr when none is free.
  static std::unique_ptr<UdpPacketSink> open(EventLoop& loop, std::uint16_t firstPort,
                                             boost::asio::ip::address const& viewer, PortPair clientPorts,
                                             std::function<void()> onActivity);
  ~UdpPacketSink() override;

  void sendRtp(SharedPacket const& packet) override;
  void sendRtcp(SharedPacket const& packet) override;

  PortPair serverPorts() const { return serverPorts_; }
  PortPair clientPorts() const { return clientPorts_; }

 private:
  UdpPacketSink(EventLoop& loop, boost::asio::ip::address const& viewer, PortPair clientPorts,
                std::function<void()> onActivity);
  bool bindPair(std::uint16_t rtpPort);
  void startReceive(boost::asio::ip::udp::socket& socket);

  boost::asio::ip::udp::socket rtp_;
  boost::asio::ip::udp::socket rtcp_;
  boost::asio::ip::udp::endpoint rtpDestination_;
  boost::asio::ip::udp::endpoint rtcpDestination_;
  PortPair serverPorts_;
  PortPair clientPorts_;
  std::function<void()> onActivity_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace media
