/*
 * Parses Transport header values such as "RTP/AVP/TCP;unicast;interleaved=0-1" into
 * TransportHeader structs and writes them back. parseList splits the value into comma-separated
 * offers outside quotes. parseOffer checks each offer's protocol and feeds every parameter to
 * applyParameter, which fills the struct and uses parseRange for port and channel pairs. Any offer
 * that fails makes the whole value fail.
 */
#include "media/TransportHeader.h"

#include <cstdio>

#include "media/TextUtil.h"

namespace media {

namespace {

// "a-b" or "a" (then b = a + 1), each within [0, max].
bool parseRange(std::string_view text, unsigned max, unsigned& first, unsigned& second) {
  // Without a dash, substr takes the whole text. A single value must be below max so that its
  // partner first + 1 still fits: interleaved=255 is refused, while interleaved=4 gives 4-5.
  auto dash = text.find('-');
  auto a = parseUnsigned(trim(text.substr(0, dash)), max);
  if (!a) return false;
  first = static_cast<unsigned>(*a);
  if (dash == std::string_view::npos) {
    if (first >= max) return false;
    second = first + 1;
    return true;
  }
  auto b = parseUnsigned(trim(text.substr(dash + 1)), max);
  if (!b) return false;
  second = static_cast<unsigned>(*b);
  return true;
}

bool applyParameter(TransportHeader& t, std::string_view key, std::string_view value) {
  unsigned a = 0, b = 0;
  // Unknown keys fall through every branch and still return true, and the flag keys ignore any
  // value.
  if (equalsIgnoreCase(key, "unicast")) t.unicast = true;
  else if (equalsIgnoreCase(key, "multicast")) t.unicast = false;
  else if (equalsIgnoreCase(key, "interleaved")) {
    if (!parseRange(value, 255, a, b)) return false;
    t.interleaved = ChannelPair{static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)};
  } else if (equalsIgnoreCase(key, "client_port")) {
    if (!parseRange(value, 65535, a, b)) return false;
    t.clientPort = PortPair{static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(b)};
  } else if (equalsIgnoreCase(key, "server_port")) {
    if (!parseRange(value, 65535, a, b)) return false;
    t.serverPort = PortPair{static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(b)};
  } else if (equalsIgnoreCase(key, "ssrc")) {
    auto ssrc = parseHex32(trim(value));
    if (!ssrc) return false;
    t.ssrc = ssrc;
  } else if (equalsIgnoreCase(key, "mode")) {
    // Only mode is unquoted; destination and source are kept as given.
    t.mode = std::string(unquote(trim(value)));
  } else if (equalsIgnoreCase(key, "destination")) {
    t.destination = std::string(value);
  } else if (equalsIgnoreCase(key, "source")) {
    t.source = std::string(value);
  }
  return true;
}

std::optional<TransportHeader> parseOffer(std::string_view offer) {
  auto parts = split(offer, ';');
  if (parts.empty() || !startsWithIgnoreCase(parts[0], "RTP/AVP")) return std::nullopt;
  std::string_view protocol = parts[0];
  // The protocol must be one of three exact names in any case. It is stored upper-cased, so
  // "rtp/avp/tcp" serialises as "RTP/AVP/TCP".
  if (!equalsIgnoreCase(protocol, "RTP/AVP") && !equalsIgnoreCase(protocol, "RTP/AVP/TCP") &&
      !equalsIgnoreCase(protocol, "RTP/AVP/UDP"))
    return std::nullopt;
  TransportHeader t;
  t.protocol = toUpper(protocol);
  for (std::size_t i = 1; i < parts.size(); ++i) {
    // Empty pieces, such as those from a trailing ';', are skipped.
    if (parts[i].empty()) continue;
    auto eq = parts[i].find('=');
    std::string_view key = trim(parts[i].substr(0, eq));
    // A key without '=' gets an empty value.
    std::string_view value = eq == std::string_view::npos ? std::string_view() : trim(parts[i].substr(eq + 1));
    if (!applyParameter(t, key, value)) return std::nullopt;
  }
  return t;
}

}  // namespace

bool TransportHeader::overTcp() const { return equalsIgnoreCase(protocol, "RTP/AVP/TCP"); }

std::optional<TransportHeader> TransportHeader::parse(std::string_view value) {
  // A malformed later offer also makes parse fail, because the whole list is parsed first.
  auto list = parseList(value);
  if (!list || list->empty()) return std::nullopt;
  return list->front();
}

std::optional<std::vector<TransportHeader>> TransportHeader::parseList(std::string_view value) {
  std::vector<TransportHeader> list;
  // An empty value yields one empty offer, which fails the protocol check.
  for (auto offer : splitOutsideQuotes(value, ',')) {
    auto t = parseOffer(offer);
    if (!t) return std::nullopt;
    list.push_back(*t);
  }
  return list;
}

std::string TransportHeader::serialise() const {
  std::string out = protocol;
  if (unicast) out += *unicast ? ";unicast" : ";multicast";
  if (!destination.empty()) out += ";destination=" + destination;
  if (!source.empty()) out += ";source=" + source;
  // Pairs are always written as "a-b", even when they were parsed from a single number.
  if (interleaved)
    out += ";interleaved=" + std::to_string(interleaved->rtp) + "-" + std::to_string(interleaved->rtcp);
  if (clientPort)
    out += ";client_port=" + std::to_string(clientPort->rtp) + "-" + std::to_string(clientPort->rtcp);
  if (serverPort)
    out += ";server_port=" + std::to_string(serverPort->rtp) + "-" + std::to_string(serverPort->rtcp);
  if (ssrc) {
    char hex[9];
    // Eight upper-case hex digits plus the terminator fill hex; 0xABC prints as 00000ABC.
    std::snprintf(hex, sizeof hex, "%08X", *ssrc);
    out += ";ssrc=";
    out += hex;
  }
  if (!mode.empty()) out += ";mode=" + mode;
  return out;
}

}  // namespace media
