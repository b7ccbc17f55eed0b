/*
 * Builds RTSP client Authorization values from the server's 401 challenges. acceptChallenge picks
 * one challenge out of all the WWW-Authenticate values and copies its fields into members.
 * authorization then reads those members on every request. For Digest with qop=auth it also
 * advances a nonce count that is shared across calls. A fresh acceptChallenge resets that count,
 * and clearChallenge makes authorization return "" until the next challenge is accepted.
 */
#include "media/ClientAuthenticator.h"

#include <cstdio>

#include "media/AuthHeader.h"
#include "media/Base64.h"
#include "media/DigestAuth.h"
#include "media/TextUtil.h"

namespace media {

namespace {

// qop is a comma-separated option list, so "auth-int,auth" still offers auth because the parts are
// compared one by one.
bool offersQopAuth(std::string const& qop) {
  for (auto option : split(qop, ','))
    if (equalsIgnoreCase(option, "auth")) return true;
  return false;
}

}  // namespace

bool ClientAuthenticator::acceptChallenge(std::vector<std::string> const& values) {
  // Returns before parsing, so the previously accepted challenge stays in effect.
  if (!hasCredentials_) return false;
  std::optional<AuthHeader> digest, basic;
  for (auto const& value : values) {
    auto header = AuthHeader::parse(value);
    if (!header) continue;
    // Only the first usable Digest challenge is kept. It must carry a nonce, and its algorithm
    // must be absent or MD5; any other algorithm is skipped. Basic is only remembered, so Digest
    // wins even when Basic comes first.
    if (header->isDigest() && !digest && !header->param("nonce").empty()) {
      std::string algorithm = header->param("algorithm");
      if (algorithm.empty() || equalsIgnoreCase(algorithm, "MD5")) digest = header;
    } else if (header->isBasic() && !basic) {
      basic = header;
    }
  }
  if (digest) {
    scheme_ = Scheme::digest;
    realm_ = digest->param("realm");
    nonce_ = digest->param("nonce");
    opaque_ = digest->param("opaque");
    algorithm_ = digest->param("algorithm");
    qopAuth_ = offersQopAuth(digest->param("qop"));
    stale_ = equalsIgnoreCase(digest->param("stale"), "true");
    // A new nonce starts its own count, so the next request sends nc=00000001.
    nonceCount_ = 0;
    return true;
  }
  if (basic) {
    scheme_ = Scheme::basic;
    realm_ = basic->param("realm");
    // The Digest fields from an earlier challenge are left in place. They go unused because
    // scheme_ now selects Basic.
    stale_ = false;
    return true;
  }
  return false;
}

std::string ClientAuthenticator::authorization(std::string_view method, std::string_view uri) {
  if (scheme_ == Scheme::basic) return "Basic " + base64Encode(user_ + ":" + password_);
  if (scheme_ != Scheme::digest) return {};
  AuthHeader header;
  header.scheme = "Digest";
  header.setParam("username", user_);
  header.setParam("realm", realm_);
  header.setParam("nonce", nonce_);
  header.setParam("uri", std::string(uri));
  std::string ha1 = digestHa1(user_, realm_, password_);
  if (qopAuth_) {
    char nc[9];
    // Pre-increment makes the first count 1, formatted as 8 lowercase hex digits, e.g. 00000001,
    // then 00000002. The buffer holds those 8 digits plus the terminator.
    std::snprintf(nc, sizeof nc, "%08x", ++nonceCount_);
    // 8 random bytes give a 16-character cnonce.
    std::string cnonce = randomHex(8);
    header.setParam("response", digestResponse(ha1, nonce_, method, uri, "auth", nc, cnonce));
    header.setParam("qop", "auth");
    header.setParam("nc", nc);
    header.setParam("cnonce", cnonce);
  } else {
    header.setParam("response", digestResponse(ha1, nonce_, method, uri));
  }
  // opaque and algorithm are echoed only when the challenge carried them.
  if (!opaque_.empty()) header.setParam("opaque", opaque_);
  if (!algorithm_.empty()) header.setParam("algorithm", algorithm_);
  return header.serialise();
}

void ClientAuthenticator::clearChallenge() {
  // Realm, nonce and the other strings are kept, but hasChallenge turns false and authorization
  // returns "".
  scheme_ = Scheme::none;
  stale_ = false;
}

}  // namespace media
