#pragma once
// The RTP-Info header of a PLAY response: per track URL, first sequence
// number and RTP timestamp.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace media {

struct RtpInfoEntry {
  std::string url;
  std::optional<std::uint16_t> seq;
  std::optional<std::uint32_t> rtptime;
};

struct RtpInfoHeader {
  std::vector<RtpInfoEntry> entries;

  // Entries without url, or with a malformed number, make the value bad.
  static std::optional<RtpInfoHeader> parse(std::string_view value);
  std::string serialise() const;
};

}  // namespace media
