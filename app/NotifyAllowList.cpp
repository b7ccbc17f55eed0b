/*
 * Turns allow-list entries into 16-byte prefix blocks and checks peer addresses against them.
 * Every IPv4 text is stored in its IPv4-mapped IPv6 form, so one bitwise prefix compare covers
 * both families. The constructor sets aside entries it cannot parse. It falls back to loopback
 * only when the list is empty; a non-empty list whose entries all fail leaves no block, so allows
 * returns false for every address.
 */
#include "app/NotifyAllowList.h"

#include <arpa/inet.h>

#include <cstring>

namespace {

using Address = std::array<std::uint8_t, 16>;

constexpr unsigned kMappedPrefixBits = 96;  // ::ffff:0:0/96
constexpr char const* kLoopback[] = {"127.0.0.0/8", "::1"};

std::optional<Address> parseIp(std::string const& text) {
  Address out{};
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    // Bytes 0 to 9 stay zero and bytes 10 and 11 are 0xFF, which gives ::ffff:a.b.c.d.
    out[10] = 0xFF;
    out[11] = 0xFF;
    std::memcpy(&out[12], &v4, 4);
    return out;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    std::memcpy(out.data(), &v6, 16);
    return out;
  }
  return std::nullopt;
}

// A prefix length of decimal digits only, at most `limit`.
std::optional<unsigned> parsePrefix(std::string_view text, unsigned limit) {
  // Longer than three characters is refused, so "0032" fails even though its value fits.
  if (text.empty() || text.size() > 3) return std::nullopt;
  unsigned value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(ch - '0');
  }
  if (value > limit) return std::nullopt;
  return value;
}

}  // namespace

bool NotifyAllowList::Block::contains(Address const& other) const {
  unsigned bits = prefixBits;
  // Compares whole bytes, then a partial mask. With 20 bits it checks bytes 0 and 1 fully, then
  // byte 2 under 0xF0.
  for (size_t i = 0; i < address.size() && bits > 0; ++i) {
    unsigned const take = bits >= 8 ? 8 : bits;
    auto const mask = static_cast<std::uint8_t>(0xFF << (8 - take));
    if ((address[i] & mask) != (other[i] & mask)) return false;
    bits -= take;
  }
  return true;
}

std::optional<NotifyAllowList::Block> NotifyAllowList::parseBlock(std::string_view text) {
  auto const slash = text.find('/');
  auto address = parseIp(std::string(text.substr(0, slash)));
  if (!address) return std::nullopt;
  Block block;
  block.address = *address;
  // A text without ':' is taken as IPv4, which picks the 32-bit limit and the 96-bit offset.
  bool const v4 = text.substr(0, slash).find(':') == std::string_view::npos;
  // Without a slash prefixBits stays 128, so the block matches that one address only.
  if (slash == std::string_view::npos) return block;
  auto prefix = parsePrefix(text.substr(slash + 1), v4 ? 32 : 128);
  if (!prefix) return std::nullopt;
  block.prefixBits = v4 ? kMappedPrefixBits + *prefix : *prefix;
  return block;
}

std::optional<Address> NotifyAllowList::parseAddress(std::string_view text) {
  // Anything from '%' on, the zone, is cut off before parsing.
  return parseIp(std::string(text.substr(0, text.find('%'))));
}

NotifyAllowList::NotifyAllowList(std::vector<std::string> const& entries) {
  for (auto const& entry : entries) {
    if (auto block = parseBlock(entry)) blocks_.push_back(*block);
    else ignored_.push_back(entry);
  }
  if (entries.empty()) {
    for (char const* entry : kLoopback) blocks_.push_back(*parseBlock(entry));
  }
}

bool NotifyAllowList::allows(std::string_view remoteAddress) const {
  auto address = parseAddress(remoteAddress);
  if (!address) return false;
  for (auto const& block : blocks_) {
    if (block.contains(*address)) return true;
  }
  return false;
}
