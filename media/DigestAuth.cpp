/*
 * Computes RFC 2617 Digest values with OpenSSL MD5 as lowercase hex. The client and server paths
 * share digestHa1 and digestResponse. The server side issues random nonces and challenge values,
 * and checks an incoming Authorization against stored HA1 values.
 */
#include "media/DigestAuth.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <vector>

#include "media/TextUtil.h"

namespace media {

namespace {

// Emits the high nibble first, so byte 0xA5 becomes "a5". Output is always lowercase.
std::string toHex(unsigned char const* data, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 15];
  }
  return out;
}

std::string join(std::initializer_list<std::string_view> parts) {
  std::string out;
  bool first = true;
  for (auto part : parts) {
    if (!first) out += ':';
    out += part;
    first = false;
  }
  return out;
}

}  // namespace

std::string md5Hex(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // Returns "" when the digest call fails, so callers compare against an empty string instead of
  // garbage.
  if (EVP_Digest(data.data(), data.size(), digest, &size, EVP_md5(), nullptr) != 1) return {};
  return toHex(digest, size);
}

std::string digestHa1(std::string_view user, std::string_view realm, std::string_view password) {
  return md5Hex(join({user, realm, password}));
}

std::string digestResponse(std::string_view ha1, std::string_view nonce, std::string_view method,
                           std::string_view uri, std::string_view qop, std::string_view nc,
                           std::string_view cnonce) {
  std::string ha2 = md5Hex(join({method, uri}));
  // Without qop: MD5(HA1:nonce:HA2). With qop the nc, cnonce and qop values sit between nonce and
  // HA2.
  if (qop.empty()) return md5Hex(join({ha1, nonce, ha2}));
  return md5Hex(join({ha1, nonce, nc, cnonce, qop, ha2}));
}

// The result has 2 × bytes hex characters, so makeNonce's 16 bytes give 32.
std::string randomHex(std::size_t bytes) {
  std::vector<unsigned char> buffer(bytes);
  if (RAND_bytes(buffer.data(), static_cast<int>(buffer.size())) != 1) return {};
  return toHex(buffer.data(), buffer.size());
}

std::string makeNonce() { return randomHex(16); }

std::string digestChallenge(std::string_view realm, std::string_view nonce, bool stale) {
  std::string out = "Digest realm=\"" + std::string(realm) + "\", nonce=\"" + std::string(nonce) + "\"";
  if (stale) out += ", stale=TRUE";
  return out;
}

bool verifyDigestAuthorization(std::string_view authorizationValue, std::string_view method,
                               std::string_view realm, std::string_view nonce, CredentialStore const& store) {
  auto auth = AuthHeader::parse(authorizationValue);
  if (!auth || !auth->isDigest() || nonce.empty()) return false;
  std::string user = auth->param("username");
  std::string uri = auth->param("uri");
  std::string response = auth->param("response");
  if (user.empty() || uri.empty() || response.empty()) return false;
  // Realm and nonce must match exactly, so a reply to an older nonce fails and the caller can
  // reissue a challenge.
  if (auth->param("realm") != realm || auth->param("nonce") != nonce) return false;
  auto ha1 = store.lookupHa1(user);
  if (!ha1) return false;
  std::string qop = auth->param("qop");
  // Only qop=auth or no qop is accepted; any other qop fails before any hashing.
  if (!qop.empty() && !equalsIgnoreCase(qop, "auth")) return false;
  std::string expected = digestResponse(*ha1, nonce, method, uri, qop, auth->param("nc"), auth->param("cnonce"));
  // expected is lowercase hex from toHex, so an uppercase response from a client must be lowered
  // to match.
  std::string given = toLower(response);
  // CRYPTO_memcmp needs equal lengths, so the size check comes first.
  return expected.size() == given.size() && CRYPTO_memcmp(expected.data(), given.data(), expected.size()) == 0;
}

}  // namespace media
