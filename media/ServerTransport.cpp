/*
 * Chooses how to serve a viewer from the comma-separated offers in its Transport header, picks
 * interleaved channel pairs that are free on the connection, and builds reply values by filling a
 * TransportHeader and serialising it. chooseTransport returns at the first usable offer, so the
 * viewer's order of preference decides.
 */
#include "media/ServerTransport.h"

#include "media/TextUtil.h"

namespace media {

std::optional<TransportChoice> chooseTransport(std::string_view transportValue) {
  // Splitting outside quotes keeps a comma inside a quoted parameter from splitting the offer.
  // Offers that fail to parse are skipped.
  for (auto offer : splitOutsideQuotes(transportValue, ',')) {
    auto header = TransportHeader::parse(offer);
    if (!header) continue;
    if (header->unicast == false) continue;  // multicast is not offered
    // "RTP/AVP;interleaved=0-1" with no client_port counts as TCP, unless the protocol says
    // "RTP/AVP/UDP".
    bool overTcp = header->overTcp() || (header->interleaved && !header->clientPort &&
                                         !equalsIgnoreCase(header->protocol, "RTP/AVP/UDP"));
    TransportChoice choice;
    if (overTcp) {
      choice.kind = TransportChoice::Kind::tcp;
      choice.channels = header->interleaved;
      return choice;
    }
    // A UDP offer needs client ports with a non-zero RTP port; otherwise the next offer is tried.
    if (!header->clientPort || header->clientPort->rtp == 0) continue;
    choice.kind = TransportChoice::Kind::udp;
    choice.clientPorts = *header->clientPort;
    return choice;
  }
  return std::nullopt;
}

std::optional<ChannelPair> pickChannels(std::optional<ChannelPair> requested, std::set<std::uint8_t> const& used) {
  // The requested pair is used only when its two channels differ and both are free. Otherwise even
  // pairs 0-1, 2-3, and so on up to 254-255 are tried in turn, so used {0, 1, 3} yields 4-5.
  if (requested && requested->rtp != requested->rtcp && !used.count(requested->rtp) && !used.count(requested->rtcp))
    return requested;
  for (unsigned rtp = 0; rtp + 1 <= 255; rtp += 2) {
    if (!used.count(static_cast<std::uint8_t>(rtp)) && !used.count(static_cast<std::uint8_t>(rtp + 1)))
      return ChannelPair{static_cast<std::uint8_t>(rtp), static_cast<std::uint8_t>(rtp + 1)};
  }
  return std::nullopt;
}

std::string tcpTransportReply(ChannelPair channels, std::optional<std::uint32_t> ssrc) {
  TransportHeader reply;
  reply.protocol = "RTP/AVP/TCP";
  reply.unicast = true;
  reply.interleaved = channels;
  reply.ssrc = ssrc;
  return reply.serialise();
}

std::string udpTransportReply(std::string const& destination, std::string const& source, PortPair clientPorts,
                              PortPair serverPorts, std::optional<std::uint32_t> ssrc) {
  TransportHeader reply;
  reply.protocol = "RTP/AVP";
  reply.unicast = true;
  reply.destination = destination;
  reply.source = source;
  reply.clientPort = clientPorts;
  reply.serverPort = serverPorts;
  reply.ssrc = ssrc;
  return reply.serialise();
}

}  // namespace media
