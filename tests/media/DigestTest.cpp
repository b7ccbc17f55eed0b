// Digest and Basic authentication, client and server side.
#include <gtest/gtest.h>

#include "media/AuthHeader.h"
#include "media/Base64.h"
#include "media/ClientAuthenticator.h"
#include "media/CredentialStore.h"
#include "media/DigestAuth.h"

using namespace media;

namespace {

// RFC 2617 section 3.5.
TEST(Digest, Rfc2617Example) {
  // HA1 combines user name, realm and password; digestResponse then mixes it with the nonce,
  // method, URI and, when given, qop, nonce count and client nonce.
  std::string ha1 = digestHa1("Mufasa", "testrealm@host.com", "Circle Of Life");
  EXPECT_EQ(digestResponse(ha1, "dcd98b7102dd2f0e8b11d0f600bfb0c093", "GET", "/dir/index.html", "auth", "00000001",
                           "0a4f113b"),
            "6629fae49393a05397450978507c4ef1");
}

// Without qop the response is the hash of HA1, nonce and HA2 joined by colons, HA2 being the hash
// of method and URI, as the expected value built here shows.
TEST(Digest, WithoutQopMatchesRfc2069Form) {
  std::string ha1 = md5Hex("u:LIVE555 Streaming Media:p");
  EXPECT_EQ(digestHa1("u", "LIVE555 Streaming Media", "p"), ha1);
  std::string ha2 = md5Hex("DESCRIBE:rtsp://h/s");
  EXPECT_EQ(digestResponse(ha1, "n1", "DESCRIBE", "rtsp://h/s"), md5Hex(ha1 + ":n1:" + ha2));
}

TEST(Base64, RoundTripAndErrors) {
  // Inputs of length 0 to 4 cover each padding case, and the last one checks that NUL and high
  // bytes survive.
  for (std::string text : std::vector<std::string>{"", "f", "fo", "foo", "foob", "user:pa:ss", std::string("\0\xff\x10", 3)})
    EXPECT_EQ(base64Decode(base64Encode(text)), text);
  EXPECT_EQ(base64Encode("user:pass"), "dXNlcjpwYXNz");
  EXPECT_EQ(base64Decode("aOvjyyLA"), std::string("\x68\xeb\xe3\xcb\x22\xc0"));
  // Decoding reports failure as a false result: here for a character outside the alphabet and for
  // a length that is not a multiple of four.
  EXPECT_FALSE(base64Decode("a b="));
  EXPECT_FALSE(base64Decode("abcde"));
}

// Each test gets a store holding alice's record under the store's own realm and a fresh nonce.
struct ServerFixture : testing::Test {
  CredentialStore store;
  std::string realm = CredentialStore::kRealm;
  std::string nonce = makeNonce();
  // The store receives the HA1, not the password.
  void SetUp() override { store.addUserRecord("alice", digestHa1("alice", realm, "secret")); }

  // Runs the real client against a challenge and returns its header for a fixed URI; the EXPECT
  // flags a challenge the client refused.
  std::string clientAuthorization(std::string const& user, std::string const& password, std::string const& method,
                                  std::string const& challenge) {
    ClientAuthenticator client(user, password);
    EXPECT_TRUE(client.acceptChallenge({challenge}));
    return client.authorization(method, "rtsp://127.0.0.1/cam1");
  }
};

// A nonce is 32 lowercase hex digits and two calls differ.
TEST_F(ServerFixture, NoncesAreRandomHex) {
  EXPECT_EQ(nonce.size(), 32u);
  EXPECT_EQ(nonce.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(makeNonce(), nonce);
}

TEST_F(ServerFixture, AcceptsOurClientWithAndWithoutQop) {
  // First the challenge without qop, then with qop="auth" appended, so both response forms are
  // checked against the same stored HA1.
  std::string challenge = digestChallenge(realm, nonce);
  EXPECT_TRUE(verifyDigestAuthorization(clientAuthorization("alice", "secret", "DESCRIBE", challenge), "DESCRIBE",
                                        realm, nonce, store));
  std::string withQop = challenge + ", qop=\"auth\"";
  EXPECT_TRUE(verifyDigestAuthorization(clientAuthorization("alice", "secret", "SETUP", withQop), "SETUP", realm,
                                        nonce, store));
}

// Each check changes one input from the good case: password, user, nonce, method, realm, empty
// nonce, Basic scheme, empty header, header without response, and finally the user removed from
// the store.
TEST_F(ServerFixture, RejectsWrongPasswordUserNonceMethodOrScheme) {
  std::string challenge = digestChallenge(realm, nonce);
  std::string good = clientAuthorization("alice", "secret", "DESCRIBE", challenge);
  EXPECT_FALSE(verifyDigestAuthorization(clientAuthorization("alice", "wrong", "DESCRIBE", challenge), "DESCRIBE",
                                         realm, nonce, store));
  EXPECT_FALSE(verifyDigestAuthorization(clientAuthorization("bob", "secret", "DESCRIBE", challenge), "DESCRIBE",
                                         realm, nonce, store));
  EXPECT_FALSE(verifyDigestAuthorization(good, "DESCRIBE", realm, makeNonce(), store));
  EXPECT_FALSE(verifyDigestAuthorization(good, "SETUP", realm, nonce, store));
  EXPECT_FALSE(verifyDigestAuthorization(good, "DESCRIBE", "other realm", nonce, store));
  EXPECT_FALSE(verifyDigestAuthorization(good, "DESCRIBE", realm, "", store));
  EXPECT_FALSE(verifyDigestAuthorization("Basic YWxpY2U6c2VjcmV0", "DESCRIBE", realm, nonce, store));
  EXPECT_FALSE(verifyDigestAuthorization("", "DESCRIBE", realm, nonce, store));
  EXPECT_FALSE(verifyDigestAuthorization("Digest username=\"alice\"", "DESCRIBE", realm, nonce, store));
  store.removeUserRecord("alice");
  EXPECT_FALSE(verifyDigestAuthorization(good, "DESCRIBE", realm, nonce, store));
}

// Given Basic and Digest challenges together, the client uses Digest and reports the stale flag
// from it.
TEST(ClientAuthenticator, PrefersDigestAndReportsStale) {
  ClientAuthenticator client("u", "p");
  ASSERT_TRUE(client.acceptChallenge({"Basic realm=\"cam\"", "Digest realm=\"cam\", nonce=\"abc\", stale=true"}));
  EXPECT_TRUE(client.stale());
  auto header = AuthHeader::parse(client.authorization("PLAY", "rtsp://h/s"));
  ASSERT_TRUE(header);
  EXPECT_TRUE(header->isDigest());
  EXPECT_EQ(header->param("uri"), "rtsp://h/s");
  // No qop was offered, so the expected response is the short form without nc or cnonce.
  EXPECT_EQ(header->param("response"), digestResponse(digestHa1("u", "cam", "p"), "abc", "PLAY", "rtsp://h/s"));
}

// Each authorization for the same nonce raises nc by one, written as eight hex digits, and echoes
// opaque; from the qop list the client picks auth.
TEST(ClientAuthenticator, QopCountsNonceUses) {
  ClientAuthenticator client("u", "p");
  ASSERT_TRUE(client.acceptChallenge({"Digest realm=\"r\", nonce=\"n\", qop=\"auth-int,auth\", opaque=\"op\""}));
  auto first = AuthHeader::parse(client.authorization("OPTIONS", "rtsp://h/s"));
  auto second = AuthHeader::parse(client.authorization("OPTIONS", "rtsp://h/s"));
  EXPECT_EQ(first->param("nc"), "00000001");
  EXPECT_EQ(second->param("nc"), "00000002");
  EXPECT_EQ(first->param("opaque"), "op");
  // The cnonce is random, so the expected response uses the value the client sent.
  EXPECT_EQ(first->param("response"), digestResponse(digestHa1("u", "r", "p"), "n", "OPTIONS", "rtsp://h/s", "auth",
                                                     "00000001", first->param("cnonce")));
}

// A Basic challenge makes the client send the base64 of user:password.
TEST(ClientAuthenticator, BasicAndUnusableChallenges) {
  ClientAuthenticator basic("user", "pass");
  ASSERT_TRUE(basic.acceptChallenge({"Basic realm=\"x\""}));
  EXPECT_EQ(basic.authorization("DESCRIBE", "rtsp://h/s"), "Basic dXNlcjpwYXNz");

  ClientAuthenticator client("u", "p");
  // Rejected: no challenge, Digest without nonce, algorithm SHA-256, and an unknown scheme; after
  // these the client has no header to send.
  EXPECT_FALSE(client.acceptChallenge({}));
  EXPECT_FALSE(client.acceptChallenge({"Digest realm=\"r\""})) << "no nonce";
  EXPECT_FALSE(client.acceptChallenge({"Digest realm=\"r\", nonce=\"n\", algorithm=SHA-256"}));
  EXPECT_FALSE(client.acceptChallenge({"Bearer x"}));
  EXPECT_EQ(client.authorization("DESCRIBE", "rtsp://h/s"), "");
  // A client built without credentials refuses even a well-formed Digest challenge.
  ClientAuthenticator anonymous;
  EXPECT_FALSE(anonymous.acceptChallenge({"Digest realm=\"r\", nonce=\"n\""}));
}

}  // namespace
