// The RTSP server core against a scripted viewer: methods, transports,
// errors, authentication, session lifetime and fan-out to slow viewers.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "ServerFixture.h"
#include "TestViewer.h"
#include "media/DigestAuth.h"
#include "support/TestSupport.h"

using namespace std::chrono_literals;
using vtx::test::eventually;
using vtx::test::rtpPacket;
using vtx::test::rtspUrl;
using vtx::test::ServerFixture;
using vtx::test::TestViewer;

namespace {

// Requests channels 0 and 1; the viewer receives RTP on channel 0 and RTCP on channel 1.
constexpr char kTcp01[] = "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n";

// Walks one viewer through DESCRIBE, SETUP, PLAY and TEARDOWN. It checks that the stream's RTP and
// RTCP bytes reach the viewer unchanged on the requested channels, and that packets of a track it
// never set up do not.
TEST(RtspServer, TcpViewerGetsEveryPacketUntouchedOnItsChannels) {
  ServerFixture fixture;
  auto* cam = fixture.publish("cam", 2);
  TestViewer viewer(fixture.port());

  auto describe = viewer.request("DESCRIBE", rtspUrl(fixture.port(), "cam"), "Accept: application/sdp\r\n");
  ASSERT_EQ(describe.status, 200);
  // The trailing slash makes relative controls such as "track1" resolve under "cam/".
  EXPECT_EQ(describe.header("Content-Base"), rtspUrl(fixture.port(), "cam/"));
  EXPECT_EQ(describe.header("Content-Type"), "application/sdp");
  EXPECT_NE(describe.body.find("a=control:track2"), std::string::npos);

  auto setup = viewer.request("SETUP", rtspUrl(fixture.port(), "cam/track1"), kTcp01);
  ASSERT_EQ(setup.status, 200);
  EXPECT_EQ(setup.header("Transport"), "RTP/AVP/TCP;unicast;interleaved=0-1");
  EXPECT_EQ(setup.header("Session"), viewer.session() + ";timeout=10");
  // The session id is eight characters. Read as hex, it equals the id the server passed to the
  // track's openStream(), so both sides name the same session.
  EXPECT_EQ(viewer.session().size(), 8u);
  auto opened = fixture.loop().call([&] { return cam->scripted(0).opened; });
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], std::stoul(viewer.session(), nullptr, 16));

  // The scripted position feeds PLAY's RTP-Info: seq=7 and rtptime=90000 come from it, while its
  // first field does not appear in the header.
  cam->scripted(0).at = media::StreamPosition{0x11223344, 7, 90000};
  auto play = viewer.request("PLAY", rtspUrl(fixture.port(), "cam/"), "Range: npt=0.000-\r\n");
  ASSERT_EQ(play.status, 200);
  EXPECT_EQ(play.header("Range"), "npt=0.000-");
  EXPECT_EQ(play.header("RTP-Info"), "url=" + rtspUrl(fixture.port(), "cam/track1") + ";seq=7;rtptime=90000");

  std::vector<std::string> sent;
  // Five packets with sequences 7 to 11; packet n carries 1000 + n payload bytes, so their sizes
  // differ too.
  for (std::uint16_t seq = 7; seq < 12; ++seq) {
    sent.push_back(rtpPacket(seq, 1000 + seq));
    fixture.deliverRtp(cam, 0, sent.back());
  }
  fixture.deliverRtcp(cam, 0, "sender report bytes");
  fixture.deliverRtp(cam, 1, rtpPacket(99));  // a track this viewer did not set up
  // Waiting for the RTCP frame first and then for all five RTP frames gives the stray track-2
  // packet time to arrive if it were wrongly forwarded.
  ASSERT_TRUE(viewer.waitForFrames(1, 1));
  ASSERT_TRUE(viewer.waitForFrames(0, sent.size()));
  EXPECT_EQ(viewer.frames(0), sent);
  EXPECT_EQ(viewer.frames(1), std::vector<std::string>{"sender report bytes"});

  EXPECT_EQ(viewer.request("TEARDOWN", rtspUrl(fixture.port(), "cam/")).status, 200);
  EXPECT_EQ(fixture.loop().call([&] { return cam->scripted(0).closed; }), 1);
  // After TEARDOWN the session id is unknown, so a request that still carries it gets 454.
  EXPECT_EQ(viewer.request("GET_PARAMETER", rtspUrl(fixture.port(), "cam/")).status, 454);
}

// One row of the status table. `name` becomes the test name through the lambda at the end of the
// instantiation, and operator<< prints it in failure messages.
struct StatusCase {
  std::string name;
  std::string method;
  std::string path;
  std::string headers;
  std::string body;
  int status;
};

std::ostream& operator<<(std::ostream& out, StatusCase const& c) { return out << c.name; }

class RtspServerStatus : public testing::TestWithParam<StatusCase> {};

// "cam" has two tracks and "solo" has one, which lets the table cover aggregate SETUP both refused
// and allowed.
TEST_P(RtspServerStatus, Answers) {
  ServerFixture fixture;
  fixture.publish("cam", 2);
  fixture.publish("solo", 1);
  TestViewer viewer(fixture.port());
  StatusCase const& c = GetParam();
  auto response = viewer.request(c.method, rtspUrl(fixture.port(), c.path), c.headers, c.body);
  EXPECT_EQ(response.status, c.status);
  // A 404 must not cost the viewer its connection: the OPTIONS that follows on the same socket
  // must still get 200.
  if (c.status == 404) {
    EXPECT_TRUE(viewer.request("OPTIONS", "*").status == 200);  // the connection stays usable
  }
}

// Rows of note: aggregate SETUP is 459 with two tracks but 200 with one. Multicast, a missing
// Transport, or UDP without client_port give 461. A Session header naming no live session gives
// 454, even on SETUP. GET_PARAMETER and an empty SET_PARAMETER need no session, while
// SET_PARAMETER with a body gives 451.
INSTANTIATE_TEST_SUITE_P(
    Table, RtspServerStatus,
    testing::Values(
        StatusCase{"OptionsNeedsNothing", "OPTIONS", "cam", "", "", 200},
        StatusCase{"DescribeUnknownStream", "DESCRIBE", "nope", "", "", 404},
        StatusCase{"SetupUnknownStream", "SETUP", "nope/track1", kTcp01, "", 404},
        StatusCase{"SetupUnknownTrack", "SETUP", "cam/track9", kTcp01, "", 404},
        StatusCase{"SetupAggregateOfTwoTracks", "SETUP", "cam", kTcp01, "", 459},
        StatusCase{"SetupAggregateOfOneTrack", "SETUP", "solo", kTcp01, "", 200},
        StatusCase{"SetupMulticast", "SETUP", "cam/track1", "Transport: RTP/AVP;multicast;port=5000-5001\r\n", "",
                   461},
        StatusCase{"SetupWithoutTransport", "SETUP", "cam/track1", "", "", 461},
        StatusCase{"SetupUdpWithoutClientPorts", "SETUP", "cam/track1", "Transport: RTP/AVP;unicast\r\n", "", 461},
        StatusCase{"SetupUnknownSession", "SETUP", "cam/track1", std::string(kTcp01) + "Session: 0BADF00D\r\n", "",
                   454},
        StatusCase{"PlayWithoutSession", "PLAY", "cam", "", "", 454},
        StatusCase{"PauseUnknownSession", "PAUSE", "cam", "Session: 12345678\r\n", "", 454},
        StatusCase{"GetParameterUnknownSession", "GET_PARAMETER", "cam", "Session: 12345678\r\n", "", 454},
        StatusCase{"GetParameterWithoutSession", "GET_PARAMETER", "cam", "", "", 200},
        StatusCase{"SetParameterWithoutBody", "SET_PARAMETER", "cam", "", "", 200},
        StatusCase{"SetParameterWithBody", "SET_PARAMETER", "cam", "Content-Type: text/parameters\r\n",
                   "volume: 1\r\n", 451},
        StatusCase{"RecordIsNotOffered", "RECORD", "cam", "", "", 405}),
    [](testing::TestParamInfo<StatusCase> const& info) { return info.param.name; });

// A bare request line with no headers at all, not even CSeq, is answered 400. Bytes that are not a
// request line also get 400, and then the server drops the connection.
TEST(RtspServer, MalformedRequestsGet400) {
  ServerFixture fixture;
  EXPECT_NE(vtx::test::exchange(fixture.port(), "OPTIONS * RTSP/1.0\r\n\r\n", 500ms).find("RTSP/1.0 400"),
            std::string::npos);
  // Garbage loses the framing: 400, then the connection is closed.
  TestViewer viewer(fixture.port());
  viewer.sendRaw("\x01\x02 garbage\r\n\r\n");
  EXPECT_TRUE(viewer.waitForClose());
}

TEST(RtspServer, TcpSetupWithoutChannelsGetsFreeOnes) {
  ServerFixture fixture;
  fixture.publish("cam", 2);
  TestViewer viewer(fixture.port());
  // With no interleaved parameter, the server picks the lowest free pair, 0-1.
  auto first = viewer.request("SETUP", rtspUrl(fixture.port(), "cam/track1"), "Transport: RTP/AVP/TCP\r\n");
  EXPECT_EQ(first.header("Transport"), "RTP/AVP/TCP;unicast;interleaved=0-1");
  // Channels already taken on the connection are not handed out twice.
  auto second = viewer.request("SETUP", rtspUrl(fixture.port(), "cam/track2"), kTcp01);
  EXPECT_EQ(second.header("Transport"), "RTP/AVP/TCP;unicast;interleaved=2-3");
  // Another session on the same connection gets channels of its own.
  viewer.forgetSession();
  auto other = viewer.request("SETUP", rtspUrl(fixture.port(), "cam/track1"),
                              "Transport: RTP/AVP;interleaved=2-3\r\n");
  EXPECT_EQ(other.header("Transport"), "RTP/AVP/TCP;unicast;interleaved=4-5");
}

// A UDP socket on 127.0.0.1 with its port.
struct UdpPort {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  unsigned short port = 0;
  UdpPort() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
  }
  ~UdpPort() { ::close(fd); }
  // Returns an empty string on timeout or error, so a missing packet fails the comparison instead
  // of blocking the test.
  std::string receive(std::chrono::milliseconds timeout = 3000ms) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return {};
    char buffer[4096];
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
  }
  void sendTo(unsigned short to, std::string const& bytes) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(to);
    ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
};

// A reclamation time of 1 second keeps the test short. The checks require an even server RTP port
// of at least 6970, with RTCP on the next port. The client ports are two unrelated sockets, so
// they need not be adjacent.
TEST(RtspServer, UdpViewerGetsPacketsFromServerPortsAndRtcpKeepsItAlive) {
  auto settings = ServerFixture::defaults();
  settings.reclamationSeconds = 1;
  ServerFixture fixture(settings);
  auto* cam = fixture.publish("cam", 1);
  UdpPort rtp, rtcp;
  // Client ports need not be adjacent.
  std::string transport = "Transport: RTP/AVP;unicast;client_port=" + std::to_string(rtp.port) + "-" +
                          std::to_string(rtcp.port) + "\r\n";
  TestViewer viewer(fixture.port());
  auto setup = viewer.request("SETUP", rtspUrl(fixture.port(), "cam/track1"), transport);
  ASSERT_EQ(setup.status, 200);
  auto reply = media::TransportHeader::parse(setup.header("Transport"));
  ASSERT_TRUE(reply && reply->serverPort);
  EXPECT_GE(reply->serverPort->rtp, 6970);
  EXPECT_EQ(reply->serverPort->rtp % 2, 0);
  EXPECT_EQ(reply->serverPort->rtcp, reply->serverPort->rtp + 1);
  EXPECT_EQ(reply->clientPort->rtp, rtp.port);
  ASSERT_EQ(viewer.request("PLAY", rtspUrl(fixture.port(), "cam")).status, 200);

  std::string packet = rtpPacket(1, 1200);
  fixture.deliverRtp(cam, 0, packet);
  EXPECT_EQ(rtp.receive(), packet);
  fixture.deliverRtcp(cam, 0, "sr");
  EXPECT_EQ(rtcp.receive(), "sr");

  // Receiver reports alone keep the session past the reclamation time...
  for (int i = 0; i < 10; ++i) {
    rtcp.sendTo(reply->serverPort->rtcp, "receiver report");
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_EQ(viewer.request("GET_PARAMETER", rtspUrl(fixture.port(), "cam")).status, 200);
  // ...and without them it is reclaimed, which closes the track's stream.
  EXPECT_TRUE(eventually([&] { return fixture.loop().call([&] { return cam->scripted(0).closed == 1; }); }, 3000ms));
  EXPECT_EQ(viewer.request("GET_PARAMETER", rtspUrl(fixture.port(), "cam")).status, 454);
}

TEST(RtspServer, KeepAliveCommandsHoldASessionAndSilenceEndsIt) {
  auto settings = ServerFixture::defaults();
  settings.reclamationSeconds = 1;
  ServerFixture fixture(settings);
  auto* cam = fixture.publish("cam", 1);
  TestViewer viewer(fixture.port());
  ASSERT_EQ(viewer.request("SETUP", rtspUrl(fixture.port(), "cam/track1"), kTcp01).status, 200);
  // Each command comes 400 ms after the last, under the 1-second reclamation time, for about 2
  // seconds in all. Each must count as activity, or the stream would close before the check that
  // follows.
  for (char const* method : {"OPTIONS", "GET_PARAMETER", "SET_PARAMETER", "OPTIONS", "GET_PARAMETER"}) {
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(viewer.request(method, rtspUrl(fixture.port(), "cam")).status, 200) << method;
  }
  EXPECT_EQ(fixture.loop().call([&] { return cam->scripted(0).closed; }), 0);
  EXPECT_TRUE(eventually([&] { return fixture.loop().call([&] { return cam->scripted(0).closed == 1; }); }, 3000ms));
}

TEST(RtspServer, ClosedViewerConnectionEndsItsTcpSessionAtOnce) {
  ServerFixture fixture;
  auto* cam = fixture.publish("cam", 1);
  {
    TestViewer viewer(fixture.port());
    ASSERT_EQ(viewer.request("SETUP", rtspUrl(fixture.port(), "cam/track1"), kTcp01).status, 200);
    ASSERT_EQ(viewer.request("PLAY", rtspUrl(fixture.port(), "cam")).status, 200);
  }
  EXPECT_TRUE(eventually([&] { return fixture.loop().call([&] { return cam->scripted(0).closed == 1; }); }, 1000ms));
}

TEST(RtspServer, DigestIsAskedForOnlyWhileCredentialsAreStored) {
  ServerFixture fixture;
  fixture.publish("cam", 1);
  std::string url = rtspUrl(fixture.port(), "cam");
  TestViewer viewer(fixture.port());
  EXPECT_EQ(viewer.request("DESCRIBE", url).status, 200);

  std::string realm = media::CredentialStore::kRealm;
  // The record is added through the loop, in the same way the test reaches all other server state.
  fixture.loop().call([&] { fixture.credentials().addUserRecord("alice", media::digestHa1("alice", realm, "pw")); });
  auto challenge = viewer.request("DESCRIBE", url);
  ASSERT_EQ(challenge.status, 401);
  auto header = media::AuthHeader::parse(challenge.header("WWW-Authenticate"));
  ASSERT_TRUE(header && header->isDigest());
  EXPECT_EQ(header->param("realm"), "LIVE555 Streaming Media");
  std::string nonce = header->param("nonce");
  // The nonce arrives as 32 characters.
  EXPECT_EQ(nonce.size(), 32u);

  // Builds a Digest Authorization header for "alice". The response is computed from the HA1 of
  // `password`, the current nonce, the method and the URI, so each request needs its own.
  auto authorization = [&](std::string const& password, std::string const& method, std::string const& uri) {
    std::string response = media::digestResponse(media::digestHa1("alice", realm, password), nonce, method, uri);
    return "Authorization: Digest username=\"alice\", realm=\"" + realm + "\", nonce=\"" + nonce + "\", uri=\"" +
           uri + "\", response=\"" + response + "\"\r\n";
  };
  EXPECT_EQ(viewer.request("DESCRIBE", url, authorization("wrong", "DESCRIBE", url)).status, 401);
  auto retry = media::AuthHeader::parse(viewer.request("DESCRIBE", url).header("WWW-Authenticate"));
  // A wrong answer leaves only a 401, so a plain DESCRIBE fetches a new challenge whose nonce the
  // next attempt must use.
  nonce = retry->param("nonce");  // every challenge brings a fresh nonce
  EXPECT_EQ(viewer.request("DESCRIBE", url, authorization("pw", "DESCRIBE", url)).status, 200);
  std::string track = url + "/track1";
  auto setupChallenge = viewer.request("SETUP", track, kTcp01);
  // Having passed DESCRIBE does not excuse SETUP: each request is checked on its own and needs an
  // Authorization of its own. OPTIONS, in contrast, is answered 200 without one.
  EXPECT_EQ(setupChallenge.status, 401);
  nonce = media::AuthHeader::parse(setupChallenge.header("WWW-Authenticate"))->param("nonce");
  EXPECT_EQ(viewer.request("SETUP", track, std::string(kTcp01) + authorization("pw", "SETUP", track)).status, 200);
  EXPECT_EQ(viewer.request("OPTIONS", url).status, 200);

  fixture.loop().call([&] { fixture.credentials().removeUserRecord("alice"); });
  TestViewer other(fixture.port());
  // Once the record is removed, a new connection is served with no challenge.
  EXPECT_EQ(other.request("DESCRIBE", url).status, 200);
}

// A 256 KiB limit on queued media makes the slow viewer fall behind early. Each packet is 12
// header bytes plus 1388 payload bytes, 1400 in all. 6000 packets make 8.4 MB.
TEST(RtspServer, SlowTcpViewerLosesPacketsWithoutHoldingBackOthers) {
  auto settings = ServerFixture::defaults();
  settings.maxQueuedMediaBytes = 256 * 1024;
  ServerFixture fixture(settings);
  auto* cam = fixture.publish("cam", 1);
  TestViewer slow(fixture.port()), quick(fixture.port());
  for (TestViewer* viewer : {&slow, &quick}) {
    ASSERT_EQ(viewer->request("SETUP", rtspUrl(fixture.port(), "cam/track1"), kTcp01).status, 200);
    ASSERT_EQ(viewer->request("PLAY", rtspUrl(fixture.port(), "cam")).status, 200);
  }
  constexpr std::size_t kPackets = 6000;  // about 8 MB, well past the slow viewer's buffers
  constexpr std::size_t kBatch = 50;
  // The quick viewer takes each batch before the next is sent, however
  // slowly this machine runs; the slow one never reads until the end.
  for (std::size_t i = 0; i < kPackets; i += kBatch) {
    // Each batch is delivered inside one loop call, straight to the track, so all 50 packets are
    // queued before the server gets to write any of them.
    fixture.loop().call([&] {
      for (std::size_t j = i; j < i + kBatch; ++j) {
        std::string packet = rtpPacket(static_cast<std::uint16_t>(j), 1388);
        cam->track(0)->deliverRtp(
            media::makePacket(reinterpret_cast<std::uint8_t const*>(packet.data()), packet.size()));
      }
    });
    // The quick viewer must receive every packet so far before the next batch goes out, which
    // shows the stalled viewer does not hold it back.
    ASSERT_TRUE(quick.waitForFrames(0, i + kBatch, 10000ms)) << quick.frames(0).size();
  }
  // The slow viewer reads late: fewer packets, but each one whole and in order.
  slow.waitForFrames(0, kPackets, 2000ms);
  auto const& frames = slow.frames(0);
  EXPECT_LT(frames.size(), kPackets);
  EXPECT_GT(frames.size(), 0u);
  int lastSequence = -1;
  for (auto const& frame : frames) {
    ASSERT_EQ(frame.size(), 1400u);
    // The sequence is read from bytes 2 and 3, high byte first, as rtpPacket writes it. Every j
    // stays below 65536, so sequences strictly increase with no wrap.
    int sequence = (static_cast<unsigned char>(frame[2]) << 8) | static_cast<unsigned char>(frame[3]);
    ASSERT_GT(sequence, lastSequence);
    lastSequence = sequence;
  }
}

// Publishing "cam" a second time keeps the first session alive while a viewer uses it. New viewers
// see the second session's SDP ("s=second"), while packets from the first still reach the old
// viewer.
TEST(RtspServer, ReplacedSessionLivesOnForItsViewersOnly) {
  ServerFixture fixture;
  auto firstGone = std::make_shared<std::atomic<bool>>(false);
  auto* first = fixture.publish("cam", 1, firstGone, "first");
  TestViewer viewer(fixture.port());
  ASSERT_EQ(viewer.request("SETUP", rtspUrl(fixture.port(), "cam/track1"), kTcp01).status, 200);
  ASSERT_EQ(viewer.request("PLAY", rtspUrl(fixture.port(), "cam")).status, 200);

  auto secondGone = std::make_shared<std::atomic<bool>>(false);
  fixture.publish("cam", 1, secondGone, "second");
  EXPECT_FALSE(*firstGone);
  TestViewer newcomer(fixture.port());
  EXPECT_NE(newcomer.request("DESCRIBE", rtspUrl(fixture.port(), "cam")).body.find("s=second"), std::string::npos);
  fixture.deliverRtp(first, 0, rtpPacket(5));
  EXPECT_TRUE(viewer.waitForFrames(0, 1));

  EXPECT_EQ(viewer.request("TEARDOWN", rtspUrl(fixture.port(), "cam")).status, 200);
  // The TEARDOWN ends the first session's last viewer, so it is destroyed within 1000 ms.
  EXPECT_TRUE(eventually([&] { return firstGone->load(); }, 1000ms));
  // Unused, it goes at once.
  fixture.loop().call([&] { fixture.server().removePublishedSession("cam"); });
  EXPECT_TRUE(*secondGone);
}

TEST(RtspServer, ClosingAPublishedSessionsViewersCutsTheirConnections) {
  ServerFixture fixture;
  auto* cam = fixture.publish("cam", 1);
  fixture.publish("other", 1);
  TestViewer viewer(fixture.port()), bystander(fixture.port());
  ASSERT_EQ(viewer.request("SETUP", rtspUrl(fixture.port(), "cam/track1"), kTcp01).status, 200);
  ASSERT_EQ(bystander.request("SETUP", rtspUrl(fixture.port(), "other/track1"), kTcp01).status, 200);
  // Only connections whose sessions use `cam` are closed. Afterwards `cam` holds no references,
  // while the viewer of "other" keeps working.
  fixture.loop().call([&] { fixture.server().closeClientSessionsOf(*cam); });
  EXPECT_TRUE(viewer.waitForClose(1000ms));
  EXPECT_EQ(cam->referenceCount(), 0u);
  EXPECT_EQ(bystander.request("GET_PARAMETER", rtspUrl(fixture.port(), "other")).status, 200);
}

}  // namespace
