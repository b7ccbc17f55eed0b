// Header values of RTSP: Transport, Session, Range, RTP-Info, Public and
// the authentication headers, parsed and written back.
#include <gtest/gtest.h>

#include "media/AuthHeader.h"
#include "media/MethodList.h"
#include "media/RangeHeader.h"
#include "media/RtpInfoHeader.h"
#include "media/SessionHeader.h"
#include "media/TransportHeader.h"

using namespace media;

namespace {

struct TransportCase {
  std::string name;
  std::string value;
  std::string canonical;  // serialise(parse(value)); "" when parse must fail
};
std::ostream& operator<<(std::ostream& os, TransportCase const& c) { return os << c.name; }
class TransportTable : public testing::TestWithParam<TransportCase> {};

TEST_P(TransportTable, ParsesAndSerialises) {
  auto parsed = TransportHeader::parse(GetParam().value);
  if (GetParam().canonical.empty()) {
    EXPECT_FALSE(parsed.has_value());
    return;
  }
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->serialise(), GetParam().canonical);
  EXPECT_EQ(TransportHeader::parse(parsed->serialise())->serialise(), GetParam().canonical);
}

INSTANTIATE_TEST_SUITE_P(
    Values, TransportTable,
    testing::Values(
        TransportCase{"tcp_interleaved", "RTP/AVP/TCP;unicast;interleaved=0-1", "RTP/AVP/TCP;unicast;interleaved=0-1"},
        TransportCase{"server_reply_with_ssrc_and_mode", "RTP/AVP/TCP;unicast;interleaved=2-3;ssrc=1a2B3c4d;mode=\"PLAY\"",
                      "RTP/AVP/TCP;unicast;interleaved=2-3;ssrc=1A2B3C4D;mode=PLAY"},
        TransportCase{"udp_ports", "RTP/AVP;unicast;client_port=5000-5001;server_port=6970-6971",
                      "RTP/AVP;unicast;client_port=5000-5001;server_port=6970-6971"},
        TransportCase{"single_channel_means_pair", "RTP/AVP/TCP;interleaved=4", "RTP/AVP/TCP;interleaved=4-5"},
        TransportCase{"short_ssrc", "RTP/AVP/TCP;interleaved=0-1;ssrc=ABC", "RTP/AVP/TCP;interleaved=0-1;ssrc=00000ABC"},
        TransportCase{"unknown_parameters_ignored", "RTP/AVP;multicast;ttl=16;port=5000-5001;destination=224.2.0.1",
                      "RTP/AVP;multicast;destination=224.2.0.1"},
        TransportCase{"first_of_several", "RTP/AVP/TCP;interleaved=0-1,RTP/AVP;client_port=5000-5001",
                      "RTP/AVP/TCP;interleaved=0-1"},
        TransportCase{"lowercase_protocol", "rtp/avp/tcp;interleaved=0-1", "RTP/AVP/TCP;interleaved=0-1"},
        TransportCase{"channel_out_of_range", "RTP/AVP/TCP;interleaved=255-256", ""},
        TransportCase{"single_channel_at_top", "RTP/AVP/TCP;interleaved=255", ""},
        TransportCase{"port_not_numeric", "RTP/AVP;client_port=a-b", ""},
        TransportCase{"ssrc_too_long", "RTP/AVP/TCP;ssrc=123456789", ""},
        TransportCase{"not_rtp", "RAW/RAW/UDP;unicast", ""},
        TransportCase{"empty", "", ""}),
    [](auto const& info) { return info.param.name; });

TEST(TransportHeader, ExposesFields) {
  auto t = TransportHeader::parse("RTP/AVP/TCP;unicast;interleaved=6-7;ssrc=00000010");
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->overTcp());
  EXPECT_EQ(t->unicast, true);
  EXPECT_EQ(t->interleaved, (ChannelPair{6, 7}));
  EXPECT_EQ(t->ssrc, 16u);
}

TEST(SessionHeader, IdAndTimeout) {
  struct Case {
    char const* value;
    char const* id;  // nullptr: bad
    std::optional<unsigned> timeout;
  } cases[] = {
      {"12345678", "12345678", std::nullopt},
      {"abcDEF;timeout=60", "abcDEF", 60u},
      {"  47112344 ; timeout = 30", "47112344", 30u},
      {"x;foo=1;timeout=5", "x", 5u},
      {"", nullptr, std::nullopt},
      {";timeout=60", nullptr, std::nullopt},
      {"id;timeout=abc", nullptr, std::nullopt},
      {"id;timeout=99999999999999", nullptr, std::nullopt},
  };
  for (auto const& c : cases) {
    auto parsed = SessionHeader::parse(c.value);
    if (!c.id) {
      EXPECT_FALSE(parsed) << c.value;
      continue;
    }
    ASSERT_TRUE(parsed) << c.value;
    EXPECT_EQ(parsed->id, c.id);
    EXPECT_EQ(parsed->timeout, c.timeout) << c.value;
  }
  EXPECT_EQ((SessionHeader{"ab", 60u}).serialise(), "ab;timeout=60");
  EXPECT_EQ((SessionHeader{"ab", std::nullopt}).serialise(), "ab");
}

TEST(RangeHeader, NptAndClockForms) {
  struct Case {
    char const* value;
    char const* canonical;  // nullptr: bad
  } cases[] = {
      {"npt=0-", "npt=0.000-"},
      {"npt=0.000-10.5", "npt=0.000-10.500"},
      {"npt=now-", "npt=now-"},
      {"npt=00:01:02.5-", "npt=62.500-"},
      {"npt=-20", "npt=0.000-20.000"},
      {"npt=5-;time=19970123T143720Z", "npt=5.000-"},
      {"clock=20240102T030405Z-", "clock=20240102T030405Z-"},
      {"clock=20240102T030405.25Z-20240102T040000Z", "clock=20240102T030405.25Z-20240102T040000Z"},
      {"npt=-", nullptr},
      {"npt=abc-", nullptr},
      {"npt=1:2-", nullptr},
      {"npt=0:61:00-", nullptr},
      {"clock=2024-", nullptr},
      {"smpte=10:07:00-10:07:33:05.01", nullptr},
      {"npt", nullptr},
  };
  for (auto const& c : cases) {
    auto parsed = RangeHeader::parse(c.value);
    if (!c.canonical) {
      EXPECT_FALSE(parsed) << c.value;
      continue;
    }
    ASSERT_TRUE(parsed) << c.value;
    EXPECT_EQ(parsed->serialise(), c.canonical) << c.value;
  }
}

TEST(RtpInfoHeader, EntriesWithOptionalFields) {
  auto info = RtpInfoHeader::parse(
      "url=rtsp://h/s/track1;seq=9810;rtptime=3450012,url=rtsp://h/s/track2;seq=400, url=rtsp://h/a,b/track3");
  ASSERT_TRUE(info);
  ASSERT_EQ(info->entries.size(), 3u);
  EXPECT_EQ(info->entries[0].url, "rtsp://h/s/track1");
  EXPECT_EQ(info->entries[0].seq, 9810);
  EXPECT_EQ(info->entries[0].rtptime, 3450012u);
  EXPECT_EQ(info->entries[1].rtptime, std::nullopt);
  EXPECT_EQ(info->entries[2].url, "rtsp://h/a,b/track3");
  EXPECT_EQ(info->serialise(),
            "url=rtsp://h/s/track1;seq=9810;rtptime=3450012,url=rtsp://h/s/track2;seq=400,url=rtsp://h/a,b/track3");
  for (char const* bad : {"", "seq=1", "url=x;seq=70000", "url=x;rtptime=-1", "url=x;seq=abc"})
    EXPECT_FALSE(RtpInfoHeader::parse(bad)) << bad;
}

TEST(MethodList, ContainsIgnoresCaseAndSpaces) {
  std::string pub = "OPTIONS, DESCRIBE,SETUP , TEARDOWN, PLAY, PAUSE, get_parameter";
  EXPECT_TRUE(methodListContains(pub, "GET_PARAMETER"));
  EXPECT_TRUE(methodListContains(pub, "SETUP"));
  EXPECT_FALSE(methodListContains(pub, "SET_PARAMETER"));
  EXPECT_EQ(parseMethodList(pub).size(), 7u);
  EXPECT_EQ(serialiseMethodList({"OPTIONS", "PLAY"}), "OPTIONS, PLAY");
}

TEST(AuthHeader, DigestChallengeAndAuthorization) {
  auto challenge = AuthHeader::parse(
      "Digest realm=\"LIVE555 Streaming Media\", nonce=\"a1b2\", qop=\"auth,auth-int\", stale=TRUE, opaque=\"o,p\"");
  ASSERT_TRUE(challenge);
  EXPECT_TRUE(challenge->isDigest());
  EXPECT_EQ(challenge->param("REALM"), "LIVE555 Streaming Media");
  EXPECT_EQ(challenge->param("qop"), "auth,auth-int");
  EXPECT_EQ(challenge->param("stale"), "TRUE");
  EXPECT_EQ(challenge->param("opaque"), "o,p");

  AuthHeader authorization;
  authorization.scheme = "Digest";
  authorization.setParam("username", "u\"q");
  authorization.setParam("response", "abc");
  authorization.setParam("qop", "auth");
  authorization.setParam("nc", "00000001");
  std::string text = authorization.serialise();
  EXPECT_EQ(text, "Digest username=\"u\\\"q\", response=\"abc\", qop=auth, nc=00000001");
  auto reparsed = AuthHeader::parse(text);
  ASSERT_TRUE(reparsed);
  EXPECT_EQ(reparsed->param("username"), "u\"q");
}

TEST(AuthHeader, BasicTokenAndRealm) {
  auto credentials = AuthHeader::parse("Basic dXNlcjpwYXNz==");
  ASSERT_TRUE(credentials);
  EXPECT_TRUE(credentials->isBasic());
  EXPECT_EQ(credentials->token, "dXNlcjpwYXNz==");
  EXPECT_EQ(credentials->serialise(), "Basic dXNlcjpwYXNz==");
  auto challenge = AuthHeader::parse("Basic realm=\"cam\"");
  ASSERT_TRUE(challenge);
  EXPECT_EQ(challenge->param("realm"), "cam");
  for (char const* bad : {"", "Digest realm", "Digest realm=\"open", "Digest =x"})
    EXPECT_FALSE(AuthHeader::parse(bad)) << bad;
}

}  // namespace
