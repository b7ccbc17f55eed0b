#pragma once
#include <string>

// Stored form of web user passwords: "pbkdf2_sha256$<iterations>$<salt hex>$<hash hex>",
// PBKDF2-HMAC-SHA256 over the password text with a random salt.
namespace PasswordHash {

constexpr int kIterations = 100000;

std::string hash(std::string const& password);
bool isHashed(std::string const& stored);
// True when `password` matches `stored`, in hashed form or (rows written
// before hashing) as the bare text.
bool verify(std::string const& password, std::string const& stored);

bool isMd5Hex(std::string const& text);  // 32 lowercase hex digits

}  // namespace PasswordHash
