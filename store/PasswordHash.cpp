/*
 * Stores and checks web user passwords with PBKDF2-HMAC-SHA256 from OpenSSL. hash draws a 16-byte
 * random salt and writes the scheme, iteration count, salt and 32-byte key as one $-separated
 * string. verify parses such a string and derives again with that string's own salt and count, so
 * stored hashes still verify if kIterations changes. Any stored text that does not parse is
 * treated as a bare password.
 */
#include "store/PasswordHash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <vector>

namespace PasswordHash {
namespace {

constexpr char kScheme[] = "pbkdf2_sha256";
constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;

std::string toHex(unsigned char const* data, size_t size) {
  static char const digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    // High nibble first: the byte 0xAB becomes "ab".
    out += digits[data[i] >> 4];
    out += digits[data[i] & 0xF];
  }
  return out;
}

bool fromHex(std::string const& hex, std::vector<unsigned char>& out) {
  // Odd-length text cannot be bytes, and each two-character pair must parse fully as hex or the
  // whole text is refused.
  if (hex.size() % 2) return false;
  out.clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    char pair[3] = {hex[i], hex[i + 1], 0};
    char* end = nullptr;
    long v = std::strtol(pair, &end, 16);
    if (*end) return false;
    out.push_back(static_cast<unsigned char>(v));
  }
  return true;
}

// Returns "" on failure, which never equals a 64-digit stored hash.
std::string derive(std::string const& password, unsigned char const* salt, size_t saltSize, int iterations) {
  unsigned char key[kHashBytes];
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt, static_cast<int>(saltSize),
                        iterations, EVP_sha256(), kHashBytes, key) != 1)
    return "";
  return toHex(key, kHashBytes);
}

struct Parsed {
  int iterations = 0;
  std::vector<unsigned char> salt;
  std::string hash;
};

// The count must end exactly at the second $ and lie in 1..10000000, the salt must be hex, and the
// hash must be 64 characters. e.g. "pbkdf2_sha256$100000$" followed by 32 hex digits, "$" and 64
// hex digits parses.
bool parse(std::string const& stored, Parsed& p) {
  std::string const prefix = std::string(kScheme) + "$";
  if (stored.compare(0, prefix.size(), prefix) != 0) return false;
  size_t a = prefix.size();
  size_t b = stored.find('$', a);
  if (b == std::string::npos) return false;
  size_t c = stored.find('$', b + 1);
  if (c == std::string::npos) return false;
  char* end = nullptr;
  long iterations = std::strtol(stored.c_str() + a, &end, 10);
  if (end != stored.c_str() + b || iterations < 1 || iterations > 10000000) return false;
  p.iterations = static_cast<int>(iterations);
  p.hash = stored.substr(c + 1);
  return fromHex(stored.substr(b + 1, c - b - 1), p.salt) && p.hash.size() == kHashBytes * 2;
}

// CRYPTO_memcmp takes the same time wherever the bytes differ; only the length check returns
// early.
bool sameText(std::string const& a, std::string const& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

std::string hash(std::string const& password) {
  unsigned char salt[kSaltBytes];
  if (RAND_bytes(salt, kSaltBytes) != 1) return "";
  std::string key = derive(password, salt, kSaltBytes, kIterations);
  if (key.empty()) return "";
  return std::string(kScheme) + "$" + std::to_string(kIterations) + "$" + toHex(salt, kSaltBytes) + "$" + key;
}

bool isHashed(std::string const& stored) {
  Parsed p;
  return parse(stored, p);
}

bool verify(std::string const& password, std::string const& stored) {
  Parsed p;
  // Stored text that does not parse is compared as a plain password.
  if (!parse(stored, p)) return sameText(password, stored);
  return sameText(derive(password, p.salt.data(), p.salt.size(), p.iterations), p.hash);
}

bool isMd5Hex(std::string const& text) {
  if (text.size() != 32) return false;
  for (char ch : text)
    if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'))) return false;
  return true;
}

}  // namespace PasswordHash
