/*
 * Drives HttpRequestParser. feed() takes one complete request from the front of the caller's
 * buffer and erases those bytes, and reports NeedMore, Complete or Error. take() then returns the
 * parsed HttpRequest, and errorStatus() gives the HTTP status that fits an error. The tests cover
 * splitting the target, input that arrives one byte at a time, pipelined requests, a table of
 * rejected inputs under small limits, the 100-continue handshake, and splitTarget on its own.
 */
#include "web/HttpRequestParser.h"

#include <gtest/gtest.h>

namespace {

using Status = HttpRequestParser::Status;

TEST(HttpRequestParser, SplitsTargetAndKeepsRawBytes) {
  std::string wire =
      "POST /api/login?x=1&y=2 HTTP/1.1\r\nHost: a\r\nCookie: vtx=ff\r\nContent-Length: 9\r\n\r\nuser=a&b=";
  HttpRequestParser parser;
  std::string input = wire;
  ASSERT_EQ(parser.feed(input), Status::Complete);
  // feed erases the bytes it used, so nothing is left after this single request.
  EXPECT_TRUE(input.empty());
  HttpRequest req = parser.take();
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.uri, "/api/login");
  EXPECT_EQ(req.query, "x=1&y=2");
  EXPECT_EQ(req.body, "user=a&b=");
  // raw keeps the exact wire bytes, body included.
  EXPECT_EQ(req.raw, wire);
  EXPECT_EQ(req.version, 11);
  // HTTP/1.1 keeps the connection open unless the client asks otherwise.
  EXPECT_TRUE(req.keepAlive);
  // Header lookup ignores letter case.
  ASSERT_NE(req.header("cookie"), nullptr);
  EXPECT_EQ(*req.header("COOKIE"), "vtx=ff");
}

TEST(HttpRequestParser, AssemblesARequestFedByteByByte) {
  std::string wire = "GET /a%20b HTTP/1.0\r\nConnection: keep-alive\r\n\r\n";
  HttpRequestParser parser;
  std::string input;
  Status status = Status::NeedMore;
  for (char ch : wire) {
    // Every prefix that is shorter than the whole request must report NeedMore.
    ASSERT_EQ(status, Status::NeedMore);
    input += ch;
    status = parser.feed(input);
  }
  ASSERT_EQ(status, Status::Complete);
  HttpRequest req = parser.take();
  EXPECT_EQ(req.uri, "/a%20b");  // not decoded
  // Versions are stored as major*10+minor, so 1.0 is 10 and 1.1 is 11.
  EXPECT_EQ(req.version, 10);
  // An explicit keep-alive header makes an HTTP/1.0 request persistent.
  EXPECT_TRUE(req.keepAlive);
  EXPECT_EQ(req.raw, wire);
}

TEST(HttpRequestParser, LeavesPipelinedRequestsForLater) {
  // The second request has a stray CRLF in front of it, and its chunked body
  // `3\r\nabc\r\n0\r\n\r\n` decodes to "abc".
  std::string input =
      "GET /one HTTP/1.1\r\nHost: a\r\n\r\n"
      "\r\nPOST /two HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"
      "GET /three HTTP/1.1\r\nConnection: close\r\n\r\n";
  HttpRequestParser parser;
  // Each feed stops after one request and leaves the rest in input for the next call.
  ASSERT_EQ(parser.feed(input), Status::Complete);
  EXPECT_EQ(parser.take().uri, "/one");
  ASSERT_EQ(parser.feed(input), Status::Complete);
  HttpRequest two = parser.take();
  EXPECT_EQ(two.uri, "/two");
  EXPECT_EQ(two.body, "abc");
  ASSERT_EQ(parser.feed(input), Status::Complete);
  HttpRequest three = parser.take();
  EXPECT_EQ(three.uri, "/three");
  EXPECT_FALSE(three.keepAlive);
  EXPECT_TRUE(input.empty());
  // An empty buffer gives NeedMore, not an error.
  EXPECT_EQ(parser.feed(input), Status::NeedMore);
}

struct BadCase {
  char const* label;
  std::string wire;
  int status;
};
std::ostream& operator<<(std::ostream& os, BadCase const& c) { return os << c.label; }
class HttpRequestParserRejects : public testing::TestWithParam<BadCase> {};

TEST_P(HttpRequestParserRejects, WithTheFittingStatus) {
  HttpRequestParser::Limits limits;
  // The small limits let short inputs go past them: 400 header bytes exceed 256, a declared length
  // of 65 exceeds 64, and the chunks 0x40 (64) plus 1 add up to 65.
  limits.header = 256;
  limits.body = 64;
  HttpRequestParser parser(limits);
  std::string input = GetParam().wire;
  EXPECT_EQ(parser.feed(input), Status::Error);
  EXPECT_EQ(parser.errorStatus(), GetParam().status);
}

// Too many header bytes give 431 even when no line end arrives. A body that is too large gives
// 413, as soon as Content-Length declares it or as soon as the chunk sizes add up past the limit.
// Every other malformed input gives 400.
INSTANTIATE_TEST_SUITE_P(
    Table, HttpRequestParserRejects,
    testing::Values(
        BadCase{"garbage", "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03 binary\r\n\r\n", 400},
        BadCase{"no_version", "GET /\r\n\r\n", 400},
        BadCase{"bad_header_line", "GET / HTTP/1.1\r\nno colon here\r\n\r\n", 400},
        BadCase{"length_and_chunked", "POST / HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
        BadCase{"bad_length", "POST / HTTP/1.1\r\nContent-Length: abc\r\n\r\n", 400},
        BadCase{"bad_chunk_size", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
        BadCase{"header_too_long", "GET / HTTP/1.1\r\nX: " + std::string(400, 'a') + "\r\n\r\n", 431},
        BadCase{"endless_request_line", "GET /" + std::string(400, 'a'), 431},
        BadCase{"declared_body_too_large", "POST / HTTP/1.1\r\nContent-Length: 65\r\n\r\n", 413},
        BadCase{"chunked_body_too_large",
                "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n40\r\n" + std::string(64, 'a') +
                    "\r\n1\r\na\r\n0\r\n\r\n",
                413}),
    [](auto const& info) { return std::string(info.param.label); });

TEST(HttpRequestParser, AsksForContinueOnceWhenTheClientWaits) {
  HttpRequestParser parser;
  std::string input = "POST /x HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\n";
  EXPECT_EQ(parser.feed(input), Status::NeedMore);
  // takeContinue is true once, after headers that carry Expect have been read and before any body
  // arrives.
  EXPECT_TRUE(parser.takeContinue());
  EXPECT_FALSE(parser.takeContinue());
  input = "abc";
  EXPECT_EQ(parser.feed(input), Status::Complete);
  EXPECT_EQ(parser.take().body, "abc");
}

// For the absolute form, the scheme and host are dropped, a missing path becomes "/", and a
// trailing "?" gives an empty query.
TEST(SplitTarget, ReducesAbsoluteForms) {
  struct {
    char const* target;
    char const* path;
    char const* query;
  } const cases[] = {
      {"/", "/", ""},
      {"/api/search?page=1", "/api/search", "page=1"},
      {"/a?", "/a", ""},
      {"http://host:8080/api/version?x", "/api/version", "x"},
      {"http://host", "/", ""},
  };
  for (auto const& c : cases) {
    std::string path, query;
    splitTarget(c.target, path, query);
    EXPECT_EQ(path, c.path) << c.target;
    EXPECT_EQ(query, c.query) << c.target;
  }
}

}  // namespace
