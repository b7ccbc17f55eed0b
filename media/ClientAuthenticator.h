#pragma once
// Client side of RTSP authentication: remembers the server's last Digest
// (or Basic) challenge and builds the Authorization value of each request.
#include <string>
#include <string_view>
#include <vector>

namespace media {

class ClientAuthenticator {
 public:
  ClientAuthenticator() = default;
  ClientAuthenticator(std::string user, std::string password)
      : user_(std::move(user)), password_(std::move(password)), hasCredentials_(true) {}

  bool hasCredentials() const { return hasCredentials_; }
  bool hasChallenge() const { return scheme_ != Scheme::none; }
  // Takes every WWW-Authenticate value of a 401 response, Digest preferred
  // over Basic. False when none is usable or no credentials are known.
  bool acceptChallenge(std::vector<std::string> const& values);
  // The accepted Digest challenge said stale=true (nonce expired).
  bool stale() const { return stale_; }
  // The Authorization value for a request; "" without an accepted challenge.
  std::string authorization(std::string_view method, std::string_view uri);
  void clearChallenge();

 private:
  enum class Scheme { none, basic, digest };
  std::string user_, password_;
  bool hasCredentials_ = false;
  Scheme scheme_ = Scheme::none;
  std::string realm_, nonce_, opaque_, algorithm_;
  bool qopAuth_ = false;
  bool stale_ = false;
  unsigned nonceCount_ = 0;
};

}  // namespace media
