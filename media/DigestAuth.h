#pragma once
// RFC 2617 Digest computations (MD5) and server-side helpers. The server
// keeps HA1 = MD5("user:realm:password") per user, never the password.
#include <string>
#include <string_view>

#include "media/AuthHeader.h"
#include "media/CredentialStore.h"

namespace media {

std::string md5Hex(std::string_view data);
std::string digestHa1(std::string_view user, std::string_view realm, std::string_view password);
// The "response" value; with an empty qop the RFC 2069 form without nc/cnonce.
std::string digestResponse(std::string_view ha1, std::string_view nonce, std::string_view method,
                           std::string_view uri, std::string_view qop = {}, std::string_view nc = {},
                           std::string_view cnonce = {});

// 32 hex characters from the OpenSSL CSPRNG; "" if it fails.
std::string randomHex(std::size_t bytes);
std::string makeNonce();
// WWW-Authenticate value: Digest realm="...", nonce="..."[, stale=TRUE].
std::string digestChallenge(std::string_view realm, std::string_view nonce, bool stale = false);

// Checks an Authorization header value of a request against the store:
// Digest scheme, known user, the realm and the nonce we issued, and a
// response that matches the stored HA1 (compared in constant time).
bool verifyDigestAuthorization(std::string_view authorizationValue, std::string_view method,
                               std::string_view realm, std::string_view nonce, CredentialStore const& store);

}  // namespace media
