/*
 * Delivers one track to a viewer over UDP from a pair of adjacent local ports, an even one for RTP
 * and the next for RTCP, using the viewer's address family. open() searches for a free pair, then
 * starts a receive loop on both sockets; received packets are not parsed and serve only to report
 * activity through onActivity_. Sends are non-blocking and silently lose packets on error. The
 * destructor resets alive_ before closing the sockets, so any receive handler still pending
 * returns without touching the object.
 */
#include "media/net/UdpPacketSink.h"

#include <array>

namespace media {

namespace asio = boost::asio;
using asio::ip::udp;

namespace {
constexpr unsigned kPortPairsTried = 1000;
constexpr std::size_t kReceiveBuffer = 2048;
}  // namespace

UdpPacketSink::UdpPacketSink(EventLoop& loop, asio::ip::address const& viewer, PortPair clientPorts,
                             std::function<void()> onActivity)
    : rtp_(loop.context()),
      rtcp_(loop.context()),
      rtpDestination_(viewer, clientPorts.rtp),
      rtcpDestination_(viewer, clientPorts.rtcp),
      clientPorts_(clientPorts),
      onActivity_(std::move(onActivity)) {}

UdpPacketSink::~UdpPacketSink() {
  alive_.reset();
  boost::system::error_code ignored;
  rtp_.close(ignored);
  rtcp_.close(ignored);
}

std::unique_ptr<UdpPacketSink> UdpPacketSink::open(EventLoop& loop, std::uint16_t firstPort,
                                                   asio::ip::address const& viewer, PortPair clientPorts,
                                                   std::function<void()> onActivity) {
  std::unique_ptr<UdpPacketSink> sink(new UdpPacketSink(loop, viewer, clientPorts, std::move(onActivity)));
  // The search starts at the even port at or below firstPort; for example, 6971 tries 6970/6971
  // first, then 6972/6973. It gives up after 1000 pairs or when the RTCP port would pass 65535.
  std::uint32_t port = firstPort & ~1u;
  for (unsigned i = 0; i < kPortPairsTried && port + 1 <= 65535; ++i, port += 2) {
    if (!sink->bindPair(static_cast<std::uint16_t>(port))) continue;
    sink->startReceive(sink->rtp_);
    sink->startReceive(sink->rtcp_);
    return sink;
  }
  return nullptr;
}

bool UdpPacketSink::bindPair(std::uint16_t rtpPort) {
  boost::system::error_code ec;
  // The sockets use the viewer address's family so send_to can reach it.
  auto protocol = rtpDestination_.address().is_v6() ? udp::v6() : udp::v4();
  auto bindOne = [&](udp::socket& socket, std::uint16_t port) {
    socket.open(protocol, ec);
    if (!ec) socket.bind(udp::endpoint(protocol, port), ec);
    if (!ec) socket.non_blocking(true, ec);
    return !ec;
  };
  if (bindOne(rtp_, rtpPort) && bindOne(rtcp_, static_cast<std::uint16_t>(rtpPort + 1))) {
    serverPorts_ = PortPair{rtpPort, static_cast<std::uint16_t>(rtpPort + 1)};
    return true;
  }
  // Both sockets are closed even when only the RTP bind succeeded, so the next pair can reopen
  // them.
  boost::system::error_code ignored;
  rtp_.close(ignored);
  rtcp_.close(ignored);
  return false;
}

void UdpPacketSink::startReceive(udp::socket& socket) {
  auto buffer = std::make_shared<std::array<char, kReceiveBuffer>>();
  auto from = std::make_shared<udp::endpoint>();
  std::weak_ptr<bool> alive = alive_;
  socket.async_receive_from(asio::buffer(*buffer), *from,
                            [this, alive, buffer, from, &socket](boost::system::error_code const& ec, std::size_t) {
                              // Any error ends that socket's receive loop, including the
                              // cancellation caused by closing it.
                              if (alive.expired() || ec) return;
                              // Only the sender's address is compared, not its port; any packet
                              // from the viewer's host counts as activity.
                              if (from->address() == rtpDestination_.address() && onActivity_) onActivity_();
                              // onActivity_ may lead to this sink being destroyed, so alive is
                              // checked again before the next receive.
                              if (alive.expired()) return;
                              startReceive(socket);
                            });
}

void UdpPacketSink::sendRtp(SharedPacket const& packet) {
  boost::system::error_code ignored;  // a full socket buffer drops the packet
  rtp_.send_to(asio::buffer(*packet), rtpDestination_, 0, ignored);
}

void UdpPacketSink::sendRtcp(SharedPacket const& packet) {
  boost::system::error_code ignored;
  rtcp_.send_to(asio::buffer(*packet), rtcpDestination_, 0, ignored);
}

}  // namespace media
