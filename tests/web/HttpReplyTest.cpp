/*
 * Checks the reply helpers: JSON string escaping, the fixed `{ "message": ... }` body, the login
 * header block with its Set-Cookie, and how sendApiReply frames a body as chunks in an
 * HttpConnection's output and marks it to close.
 */
#include "web/HttpReply.h"

#include <gtest/gtest.h>

#include "web/HttpConnection.h"

namespace {

TEST(JsonEscape, EscapesWhatJsonRequiresAndNothingElse) {
  struct {
    char const* label;
    std::string in;
    std::string out;
  } const cases[] = {
      {"plain", "cam1", "cam1"},
      {"quote", "a\"b", "a\\\"b"},
      {"backslash", "a\\b", "a\\\\b"},
      {"named_controls", "\b\f\n\r\t", "\\b\\f\\n\\r\\t"},
      {"other_controls", std::string("\x01\x1f\x00", 3), "\\u0001\\u001f\\u0000"},
      {"slash_and_del_kept", "a/b\x7f", "a/b\x7f"},
      {"utf8_kept", "\xC3\xA9\xE6\x97\xA5", "\xC3\xA9\xE6\x97\xA5"},
      {"invalid_utf8_kept", "\xff\xfe", "\xff\xfe"},
  };
  // Only the quote, the backslash and bytes below 0x20 are escaped. '/', 0x7f and bytes above it
  // pass through unchanged, so the escaper does not check UTF-8.
  for (auto const& c : cases) EXPECT_EQ(jsonEscape(c.in), c.out) << c.label;
}

TEST(MessageBody, HasTheFixedSpacing) {
  EXPECT_EQ(messageBody("ok"), "{ \"message\": \"ok\" }");
  EXPECT_EQ(messageBody("say \"hi\""), "{ \"message\": \"say \\\"hi\\\"\" }");
}

TEST(LoginHeaderBlock, CarriesTheCookieInLowercaseHex) {
  EXPECT_EQ(loginHeaderBlock(255),
            "HTTP/1.1 200 OK\r\n"
            "content-type:application/json; charset=utf-8\r\n"
            "Transfer-Encoding: chunked\r\n"
            "Set-Cookie: vtx=ff; path=/\r\n"
            "Access-Control-Allow-Origin:*\r\n"
            "Connection:close\r\n\r\n");
  // 64-bit ids keep all 16 hex digits.
  EXPECT_NE(loginHeaderBlock(0xFEDCBA9876543210ULL).find("vtx=fedcba9876543210;"), std::string::npos);
}

TEST(SendApiReply, WritesBlockOneChunkAndLastChunkThenCloses) {
  HttpConnection c;
  sendApiReply(&c, kReply400, "{ \"message\": \"x\" }");
  // The chunk size 12 is hex for the 18-byte body, and the zero-size last chunk follows it.
  EXPECT_EQ(c.output(), std::string(kReply400) + "12\r\n{ \"message\": \"x\" }\r\n0\r\n\r\n");
  EXPECT_TRUE(c.closeAfterSend());

  HttpConnection empty;
  sendApiReply(&empty, kReply200, "");
  // An empty body writes only the last chunk, with no zero-length data chunk before it.
  EXPECT_EQ(empty.output(), std::string(kReply200) + "0\r\n\r\n");
}

}  // namespace
