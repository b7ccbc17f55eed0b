#pragma once
// WWW-Authenticate and Authorization values: a scheme ("Digest", "Basic")
// followed by name=value parameters, or by one token for Basic credentials.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace media {

struct AuthHeader {
  std::string scheme;
  std::vector<std::pair<std::string, std::string>> params;  // values unquoted
  std::string token;  // Basic credentials (base64), when not in params

  bool isDigest() const;
  bool isBasic() const;
  // The parameter's value ("" when absent); names compared ignoring case.
  std::string param(std::string_view name) const;
  bool hasParam(std::string_view name) const;
  void setParam(std::string name, std::string value);

  static std::optional<AuthHeader> parse(std::string_view value);
  // Digest parameters are written quoted except algorithm, qop in a
  // response, nc and stale, as RFC 2617 spells them.
  std::string serialise() const;
};

}  // namespace media
