// Pure parts of the RTSP server side: transport choice, channel picking,
// request targets and the reception state of passed-on tracks.
#include <gtest/gtest.h>

#include "ServerFixture.h"
#include "media/RelayReception.h"
#include "media/RequestTarget.h"
#include "media/Rtcp.h"
#include "media/ServerTransport.h"

namespace {

using media::ChannelPair;
using media::TransportChoice;

struct TransportCase {
  std::string name;
  std::string value;
  std::optional<TransportChoice::Kind> kind;  // nullopt: nothing we serve
  std::optional<ChannelPair> channels;
  media::PortPair ports;
};

std::ostream& operator<<(std::ostream& out, TransportCase const& c) { return out << c.name; }

class ChooseTransport : public testing::TestWithParam<TransportCase> {};

TEST_P(ChooseTransport, PicksTheFirstServableOffer) {
  auto const& c = GetParam();
  auto choice = media::chooseTransport(c.value);
  ASSERT_EQ(choice.has_value(), c.kind.has_value());
  if (!choice) return;
  EXPECT_EQ(choice->kind, *c.kind);
  EXPECT_EQ(choice->channels.has_value(), c.channels.has_value());
  if (c.channels) {
    EXPECT_EQ(*choice->channels, *c.channels);
  }
  if (*c.kind == TransportChoice::Kind::udp) {
    EXPECT_EQ(choice->clientPorts, c.ports);
  }
}

auto const kTcp = TransportChoice::Kind::tcp;
auto const kUdp = TransportChoice::Kind::udp;

INSTANTIATE_TEST_SUITE_P(
    Table, ChooseTransport,
    testing::Values(
        TransportCase{"TcpWithChannels", "RTP/AVP/TCP;unicast;interleaved=0-1", kTcp, ChannelPair{0, 1}, {}},
        TransportCase{"TcpWithoutChannels", "RTP/AVP/TCP", kTcp, std::nullopt, {}},
        TransportCase{"InterleavedWithoutTcpProtocol", "RTP/AVP;interleaved=4-5", kTcp, ChannelPair{4, 5}, {}},
        TransportCase{"UdpClientPorts", "RTP/AVP;unicast;client_port=5000-5001", kUdp, std::nullopt, {5000, 5001}},
        TransportCase{"UdpSinglePort", "RTP/AVP/UDP;unicast;client_port=5000", kUdp, std::nullopt, {5000, 5001}},
        TransportCase{"UnknownOfferSkipped", "RAW/RAW/UDP;unicast;client_port=1-2, RTP/AVP/TCP;interleaved=2-3", kTcp,
                      ChannelPair{2, 3}, {}},
        TransportCase{"MulticastSkipped", "RTP/AVP;multicast;port=1-2,RTP/AVP;unicast;client_port=6000-6001", kUdp,
                      std::nullopt, {6000, 6001}},
        TransportCase{"OnlyMulticast", "RTP/AVP;multicast", std::nullopt, std::nullopt, {}},
        TransportCase{"UdpWithoutPorts", "RTP/AVP;unicast", std::nullopt, std::nullopt, {}},
        TransportCase{"UdpPortZero", "RTP/AVP;unicast;client_port=0-1", std::nullopt, std::nullopt, {}},
        TransportCase{"Empty", "", std::nullopt, std::nullopt, {}},
        TransportCase{"Garbage", ";;==,,", std::nullopt, std::nullopt, {}}),
    [](testing::TestParamInfo<TransportCase> const& info) { return info.param.name; });

TEST(PickChannels, KeepsFreeRequestedPairsElseTakesTheLowestFreeOne) {
  std::set<std::uint8_t> used = {0, 1, 4, 5};
  EXPECT_EQ(media::pickChannels(ChannelPair{2, 3}, used), (ChannelPair{2, 3}));
  EXPECT_EQ(media::pickChannels(ChannelPair{4, 5}, used), (ChannelPair{2, 3}));
  EXPECT_EQ(media::pickChannels(ChannelPair{3, 3}, {}), (ChannelPair{0, 1}));
  EXPECT_EQ(media::pickChannels(std::nullopt, used), (ChannelPair{2, 3}));
  std::set<std::uint8_t> all;
  for (unsigned c = 0; c < 255; ++c) all.insert(static_cast<std::uint8_t>(c));
  EXPECT_FALSE(media::pickChannels(std::nullopt, all));
}

TEST(TransportReply, NamesWhatTheViewerGets) {
  EXPECT_EQ(media::tcpTransportReply({2, 3}, 0xAB), "RTP/AVP/TCP;unicast;interleaved=2-3;ssrc=000000AB");
  EXPECT_EQ(media::udpTransportReply("10.0.0.2", "10.0.0.1", {5000, 5001}, {6970, 6971}, std::nullopt),
            "RTP/AVP;unicast;destination=10.0.0.2;source=10.0.0.1;client_port=5000-5001;server_port=6970-6971");
}

struct TargetCase {
  std::string uri;
  std::string stream;
  std::string track;
  std::string preSuffix;
};

class RequestTargets : public testing::TestWithParam<TargetCase> {};

TEST_P(RequestTargets, NameStreamAndTrack) {
  auto target = media::resolveRequestTarget(GetParam().uri, [](std::string const& name) {
    return name == "cam" || name == "a/b";
  });
  EXPECT_EQ(target.streamName, GetParam().stream);
  EXPECT_EQ(target.trackId, GetParam().track);
  EXPECT_EQ(target.preSuffix, GetParam().preSuffix);
}

INSTANTIATE_TEST_SUITE_P(Table, RequestTargets,
                         testing::Values(TargetCase{"rtsp://h:8554/cam", "cam", "", ""},
                                         TargetCase{"rtsp://h/cam/", "cam", "", "cam"},
                                         TargetCase{"rtsp://h/cam/track1", "cam", "track1", "cam"},
                                         TargetCase{"/cam/track2", "cam", "track2", "cam"},
                                         TargetCase{"rtsp://h/a/b", "a/b", "", "a"},
                                         TargetCase{"rtsp://h/a/b/track1", "a/b", "track1", "a/b"},
                                         TargetCase{"rtsp://h/nope/track1", "", "", "nope"},
                                         TargetCase{"rtsp://h/CAM", "", "", ""},
                                         TargetCase{"*", "", "", ""}));

TEST(ContentBase, IsTheRequestUrlWithoutCredentialsEndingInASlash) {
  EXPECT_EQ(media::contentBaseFor("rtsp://u:p@h:554/cam", "x"), "rtsp://h:554/cam/");
  EXPECT_EQ(media::contentBaseFor("rtsp://h/cam/", "x"), "rtsp://h/cam/");
  EXPECT_EQ(media::contentBaseFor("/cam", "rtsp://1.2.3.4:554"), "rtsp://1.2.3.4:554/cam/");
}

timeval at(long seconds) { return timeval{seconds, 0}; }

TEST(RelayReception, FollowsTheStreamAndReportsLossAndSenderReports) {
  media::RelayReception reception(90000);
  for (std::uint16_t seq : {10, 11, 13}) {
    std::string packet = vtx::test::rtpPacket(seq);
    EXPECT_TRUE(reception.onRtp(reinterpret_cast<std::uint8_t const*>(packet.data()), packet.size(), at(100)));
  }
  EXPECT_FALSE(reception.onRtp(reinterpret_cast<std::uint8_t const*>("short"), 5, at(100)));
  EXPECT_EQ(reception.sourceSsrc(), 0x11223344u);
  EXPECT_EQ(reception.lastSequence(), 13);
  EXPECT_EQ(reception.lastTimestamp(), 0x0100000Du);
  EXPECT_EQ(reception.packets(), 3u);

  std::vector<std::uint8_t> sr;
  media::appendSenderReport(sr, media::RtcpSenderReport{0x11223344, 0x0000123456780000ull, 1, 2, 3, {}});
  auto events = reception.onRtcp(sr.data(), sr.size(), at(100));
  EXPECT_TRUE(events.senderReportReceived);
  EXPECT_FALSE(events.byeReceived);

  auto report = reception.receiverReport(at(102));
  auto parsed = media::parseRtcpCompound(report.data(), report.size());
  ASSERT_EQ(parsed.receiverReports.size(), 1u);
  ASSERT_EQ(parsed.receiverReports[0].blocks.size(), 1u);
  auto const& block = parsed.receiverReports[0].blocks[0];
  EXPECT_EQ(block.ssrc, 0x11223344u);
  EXPECT_EQ(block.highestSequence, 13u);
  EXPECT_EQ(block.cumulativeLost, 1);
  EXPECT_EQ(block.lastSenderReport, 0x12345678u);
  EXPECT_EQ(block.delaySinceLastSenderReport, 2u * 65536u);

  std::vector<std::uint8_t> bye;
  media::appendBye(bye, media::RtcpBye{{0x11223344}, {}});
  EXPECT_TRUE(reception.onRtcp(bye.data(), bye.size(), at(103)).byeReceived);
}

}  // namespace
