#pragma once
// The Session header: "id" or "id;timeout=T".
#include <optional>
#include <string>
#include <string_view>

namespace media {

struct SessionHeader {
  std::string id;
  std::optional<unsigned> timeout;  // seconds, when the server announced one

  static std::optional<SessionHeader> parse(std::string_view value);
  std::string serialise() const;
};

}  // namespace media
