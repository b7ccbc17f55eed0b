#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Which callers may send the pusher commands over HTTP: addresses and CIDR
// blocks, IPv4 and IPv6. IPv4 is matched in its IPv4-mapped IPv6 form, so
// "10.0.0.0/8" also admits "::ffff:10.1.2.3" and the other way round.
// Pure code: text in, yes or no out.
class NotifyAllowList {
 public:
  struct Block {
    std::array<std::uint8_t, 16> address{};  // IPv6, IPv4 mapped
    unsigned prefixBits = 128;
    bool contains(std::array<std::uint8_t, 16> const& other) const;
  };

  // An address ("192.0.2.7", "2001:db8::1") or a block ("10.0.0.0/8",
  // "fd00::/8"); nullopt when it is neither. Host bits may be set.
  static std::optional<Block> parseBlock(std::string_view text);
  // A peer address as the HTTP server reports it; a zone ("%eth0") is ignored.
  static std::optional<std::array<std::uint8_t, 16>> parseAddress(std::string_view text);

  // Without entries only loopback is allowed: 127.0.0.0/8 and ::1.
  explicit NotifyAllowList(std::vector<std::string> const& entries = {});

  bool allows(std::string_view remoteAddress) const;
  // Entries that were neither an address nor a block, and so ignored.
  std::vector<std::string> const& ignoredEntries() const { return ignored_; }

 private:
  std::vector<Block> blocks_;
  std::vector<std::string> ignored_;
};
