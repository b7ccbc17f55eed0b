#pragma once
#include <cstddef>
#include <map>
#include <optional>
#include <string>

namespace media {

// RTSP credentials as Digest HA1 values (MD5 of "user:realm:password"),
// never plain passwords. Owned by the service wiring and read by the RTSP
// server on its loop thread; other threads reach it through that loop.
class CredentialStore {
 public:
  static constexpr char const* kRealm = "LIVE555 Streaming Media";

  void addUserRecord(std::string const& user, std::string const& ha1) { records_[user] = ha1; }
  void removeUserRecord(std::string const& user) { records_.erase(user); }
  std::optional<std::string> lookupHa1(std::string const& user) const {
    auto it = records_.find(user);
    if (it == records_.end()) return std::nullopt;
    return it->second;
  }
  bool empty() const { return records_.empty(); }
  std::size_t size() const { return records_.size(); }

 private:
  std::map<std::string, std::string> records_;
};

}  // namespace media
