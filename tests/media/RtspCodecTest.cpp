// RTSP stream codec on bytes: messages and interleaved frames, parse and
// serialise, and what garbage or truncation does.
#include <gtest/gtest.h>

#include <string>

#include "media/RtspParser.h"

using namespace media;

namespace {

struct RoundTripCase {
  std::string name;
  std::string wire;  // canonical form: serialising the parsed item gives it back
};

std::ostream& operator<<(std::ostream& os, RoundTripCase const& c) { return os << c.name; }

class RtspRoundTrip : public testing::TestWithParam<RoundTripCase> {};

std::string serialiseItem(RtspItem const& item) {
  if (auto* req = std::get_if<RtspRequest>(&item)) return req->serialise();
  if (auto* res = std::get_if<RtspResponse>(&item)) return res->serialise();
  return std::get<InterleavedFrame>(item).serialise();
}

TEST_P(RtspRoundTrip, ParsesWholeInputAndSerialisesItBack) {
  auto const& wire = GetParam().wire;
  RtspItem item;
  std::size_t consumed = 0;
  ASSERT_EQ(parseRtspItem(wire, item, consumed), ParseStatus::ok);
  EXPECT_EQ(consumed, wire.size());
  EXPECT_EQ(serialiseItem(item), wire);
  // Every proper prefix is incomplete, never bad.
  for (std::size_t n = 0; n < wire.size(); ++n)
    ASSERT_EQ(parseRtspItem(wire.substr(0, n), item, consumed), ParseStatus::needMore) << "prefix " << n;
}

INSTANTIATE_TEST_SUITE_P(
    Items, RtspRoundTrip,
    testing::Values(
        RoundTripCase{"options_request", "OPTIONS rtsp://cam/live RTSP/1.0\r\nCSeq: 1\r\nUser-Agent: x\r\n\r\n"},
        RoundTripCase{"describe_response_with_sdp",
                      "RTSP/1.0 200 OK\r\nCSeq: 2\r\nContent-Type: application/sdp\r\nContent-Length: 10\r\n\r\nv=0\r\ns=x\r\n"},
        RoundTripCase{"unauthorized", "RTSP/1.0 401 Unauthorized\r\nCSeq: 3\r\n"
                                      "WWW-Authenticate: Digest realm=\"r\", nonce=\"n\"\r\n\r\n"},
        RoundTripCase{"set_parameter_with_body",
                      "SET_PARAMETER rtsp://h/s RTSP/1.0\r\nCSeq: 9\r\nContent-Length: 4\r\n\r\na: b"},
        RoundTripCase{"interleaved_rtp", std::string("$\x00\x00\x03" "abc", 7)},
        RoundTripCase{"interleaved_empty", std::string("$\x07\x00\x00", 4)}),
    [](auto const& info) { return info.param.name; });

TEST(RtspCodec, HeadersAreCaseInsensitiveAndContinuationLinesJoin) {
  std::string wire = "RTSP/1.0 200 OK\r\ncseq: 5\r\nsession: abc;\r\n timeout=60\r\nPublic: OPTIONS\r\n\r\n";
  RtspItem item;
  std::size_t consumed = 0;
  ASSERT_EQ(parseRtspItem(wire, item, consumed), ParseStatus::ok);
  auto& response = std::get<RtspResponse>(item);
  EXPECT_EQ(response.cseq(), 5u);
  EXPECT_EQ(response.headers.get("SESSION"), "abc; timeout=60");
  EXPECT_EQ(response.statusCode, 200);
}

TEST(RtspCodec, BareLineFeedsAndLeadingBlankLinesAreAccepted) {
  std::string wire = "\r\n\r\nRTSP/1.0 404 Not Found\nCSeq: 7\n\n";
  RtspItem item;
  std::size_t consumed = 0;
  ASSERT_EQ(parseRtspItem(wire, item, consumed), ParseStatus::ok);
  EXPECT_EQ(consumed, wire.size());
  EXPECT_EQ(std::get<RtspResponse>(item).statusCode, 404);
}

struct BadCase {
  std::string name;
  std::string wire;
};
std::ostream& operator<<(std::ostream& os, BadCase const& c) { return os << c.name; }
class RtspBadInput : public testing::TestWithParam<BadCase> {};

TEST_P(RtspBadInput, IsRejectedWithoutWaitingForMore) {
  RtspItem item;
  std::size_t consumed = 0;
  EXPECT_EQ(parseRtspItem(GetParam().wire, item, consumed), ParseStatus::bad);
}

INSTANTIATE_TEST_SUITE_P(
    Garbage, RtspBadInput,
    testing::Values(BadCase{"binary", std::string("\x80\x60\x12\x34", 4)},
                    BadCase{"lowercase_start", "hello world\r\n\r\n"},
                    BadCase{"long_token_without_space", std::string(40, 'A')},
                    BadCase{"status_not_numeric", "RTSP/1.0 2x0 OK\r\n\r\n"},
                    BadCase{"status_too_short", "RTSP/1.0 20 OK\r\n\r\n"},
                    BadCase{"request_without_version", "OPTIONS rtsp://h\r\n\r\n"},
                    BadCase{"header_without_colon", "RTSP/1.0 200 OK\r\nCSeq 1\r\n\r\n"},
                    BadCase{"content_length_negative", "RTSP/1.0 200 OK\r\nContent-Length: -1\r\n\r\n"},
                    BadCase{"content_length_huge", "RTSP/1.0 200 OK\r\nContent-Length: 99999999999\r\n\r\n"},
                    BadCase{"continuation_first", "RTSP/1.0 200 OK\r\n x\r\n\r\n"}),
    [](auto const& info) { return info.param.name; });

TEST(RtspCodec, OversizedHeaderBlockIsBadOnceOverTheLimit) {
  ParseLimits limits;
  limits.maxHeaderBytes = 100;
  std::string wire = "RTSP/1.0 200 OK\r\nX: " + std::string(200, 'a');
  RtspItem item;
  std::size_t consumed = 0;
  EXPECT_EQ(parseRtspItem(wire.substr(0, 60), item, consumed, limits), ParseStatus::needMore);
  EXPECT_EQ(parseRtspItem(wire, item, consumed, limits), ParseStatus::bad);
}

TEST(RtspCodec, TooManyHeadersIsBad) {
  ParseLimits limits;
  limits.maxHeaderCount = 3;
  std::string wire = "RTSP/1.0 200 OK\r\nA: 1\r\nB: 2\r\nC: 3\r\nD: 4\r\n\r\n";
  RtspItem item;
  std::size_t consumed = 0;
  EXPECT_EQ(parseRtspItem(wire, item, consumed, limits), ParseStatus::bad);
}

TEST(RtspStreamParser, SplitsMixedStreamFedByteByByte) {
  std::string stream = std::string("$\x01\x00\x02xy", 6) + "RTSP/1.0 200 OK\r\nCSeq: 4\r\nContent-Length: 2\r\n\r\nhi" +
                       "\r\n" + std::string("$\x00\x00\x01z", 5) + "GET_PARAMETER * RTSP/1.0\r\nCSeq: 1\r\n\r\n";
  RtspStreamParser parser;
  std::vector<RtspItem> items;
  for (char c : stream) {
    parser.feed(&c, 1);
    RtspItem item;
    ParseStatus status;
    while ((status = parser.next(item)) == ParseStatus::ok) items.push_back(item);
    ASSERT_EQ(status, ParseStatus::needMore);
  }
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(std::get<InterleavedFrame>(items[0]).channel, 1);
  EXPECT_EQ(std::get<RtspResponse>(items[1]).body, "hi");
  EXPECT_EQ(std::get<InterleavedFrame>(items[2]).payload, std::vector<std::uint8_t>{'z'});
  EXPECT_EQ(std::get<RtspRequest>(items[3]).method, "GET_PARAMETER");
  EXPECT_EQ(parser.buffered(), 0u);
}

TEST(RtspStreamParser, StaysBadUntilCleared) {
  RtspStreamParser parser;
  std::string junk = "\x01junk";
  parser.feed(junk.data(), junk.size());
  RtspItem item;
  EXPECT_EQ(parser.next(item), ParseStatus::bad);
  std::string good = "RTSP/1.0 200 OK\r\n\r\n";
  parser.feed(good.data(), good.size());
  EXPECT_EQ(parser.next(item), ParseStatus::bad);
  parser.clear();
  parser.feed(good.data(), good.size());
  EXPECT_EQ(parser.next(item), ParseStatus::ok);
}

TEST(RtspStreamParser, EndlessBlankLinesDoNotAccumulate) {
  RtspStreamParser parser;
  std::string blank(4096, '\n');
  RtspItem item;
  for (int i = 0; i < 100; ++i) {
    parser.feed(blank.data(), blank.size());
    EXPECT_EQ(parser.next(item), ParseStatus::needMore);
  }
  EXPECT_EQ(parser.buffered(), 0u);
}

TEST(RtspSerialise, RequestAddsContentLengthOnlyForABody) {
  RtspRequest request;
  request.method = "GET_PARAMETER";
  request.uri = "rtsp://h/s";
  request.headers.set("CSeq", "3");
  EXPECT_EQ(request.serialise(), "GET_PARAMETER rtsp://h/s RTSP/1.0\r\nCSeq: 3\r\n\r\n");
  request.body = "x";
  EXPECT_EQ(request.serialise(), "GET_PARAMETER rtsp://h/s RTSP/1.0\r\nCSeq: 3\r\nContent-Length: 1\r\n\r\nx");
}

TEST(RtspSerialise, InterleavedPayloadOverLimitGivesNothing) {
  InterleavedFrame frame;
  frame.payload.resize(70000);
  EXPECT_TRUE(frame.serialise().empty());
}

}  // namespace
