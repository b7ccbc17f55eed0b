#pragma once
// Server side of the Transport header: which of the viewer's offered
// transports we serve, the channels we pick, and the reply value. Pure code.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "media/TransportHeader.h"

namespace media {

struct TransportChoice {
  enum class Kind { tcp, udp };
  Kind kind = Kind::tcp;
  std::optional<ChannelPair> channels;  // tcp: as asked for, if given
  PortPair clientPorts;                 // udp: where the viewer listens
};

// The first offered transport we can serve: RTP over the RTSP connection (also
// "RTP/AVP" with only interleaved=), or unicast RTP over UDP with client
// ports. Specs we cannot read are skipped. nullopt: none fits (461).
std::optional<TransportChoice> chooseTransport(std::string_view transportValue);

// `requested` when both of its channels are free, else the lowest free
// even pair. nullopt when the connection has no pair left.
std::optional<ChannelPair> pickChannels(std::optional<ChannelPair> requested, std::set<std::uint8_t> const& used);

std::string tcpTransportReply(ChannelPair channels, std::optional<std::uint32_t> ssrc);
std::string udpTransportReply(std::string const& destination, std::string const& source, PortPair clientPorts,
                              PortPair serverPorts, std::optional<std::uint32_t> ssrc);

}  // namespace media
