#pragma once
// Standard base64 (RFC 4648) with padding, for Basic credentials and
// SDP parameter sets.
#include <optional>
#include <string>
#include <string_view>

namespace media {

std::string base64Encode(std::string_view data);
// Whitespace is not accepted; missing padding is.
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace media
