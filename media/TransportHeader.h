#pragma once
// The Transport header: how RTP and RTCP of one track travel.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace media {

struct PortPair {
  std::uint16_t rtp = 0;
  std::uint16_t rtcp = 0;
  bool operator==(PortPair const& o) const { return rtp == o.rtp && rtcp == o.rtcp; }
};

struct ChannelPair {
  std::uint8_t rtp = 0;
  std::uint8_t rtcp = 1;
  bool operator==(ChannelPair const& o) const { return rtp == o.rtp && rtcp == o.rtcp; }
};

struct TransportHeader {
  std::string protocol = "RTP/AVP";      // "RTP/AVP", "RTP/AVP/UDP" or "RTP/AVP/TCP"
  std::optional<bool> unicast;           // set when "unicast" or "multicast" was given
  std::optional<ChannelPair> interleaved;
  std::optional<PortPair> clientPort;
  std::optional<PortPair> serverPort;
  std::optional<std::uint32_t> ssrc;
  std::string mode;                      // "PLAY", "RECORD"; empty when absent
  std::string destination;
  std::string source;

  bool overTcp() const;

  // The first transport of a header value. Unknown parameters are
  // ignored; a known one with a malformed value makes the whole value bad.
  static std::optional<TransportHeader> parse(std::string_view value);
  // Every comma-separated transport (a client may offer several).
  static std::optional<std::vector<TransportHeader>> parseList(std::string_view value);
  std::string serialise() const;
};

}  // namespace media
