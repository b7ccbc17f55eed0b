// Both proxy kinds against a scripted source: what they ask of the source
// and when, and what their viewers get.
#include <gtest/gtest.h>

#include <thread>

#include "HostFixture.h"
#include "ServerFixture.h"
#include "media/Rtcp.h"

using namespace std::chrono_literals;
using vtx::test::countOf;
using vtx::test::HostFixture;
using vtx::test::TestViewer;

namespace {

// These are viewer Transport headers asking for interleaved channels 0-1 for track1 and 2-3 for
// track2. The tests then read RTP on channels 0 and 2 and RTCP on channel 1.
constexpr char kTcp01[] = "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n";
constexpr char kTcp23[] = "Transport: RTP/AVP/TCP;unicast;interleaved=2-3\r\n";
using Clock = std::chrono::steady_clock;

// The value goes straight to RtspHost::add as the channel kind.
enum Kind { kOrdinary = 0, kCollector = 1 };

std::string kindName(testing::TestParamInfo<int> const& info) {
  return info.param == kCollector ? "Collector" : "Ordinary";
}

// Sets up both tracks from one viewer and answers the source's side, up to
// the PLAY at the source and the viewer's PLAY.
void startPlaying(HostFixture& f, TestViewer& viewer, int kind) {
  // The kinds differ in when the source sees SETUPs. An ordinary proxy forwards each viewer SETUP
  // as it comes. A collector sets up both source tracks after the viewer's first SETUP, so the
  // viewer's second SETUP follows both source answers.
  ASSERT_EQ(viewer.request("SETUP", f.url("cam/track1"), kTcp01).status, 200);
  EXPECT_EQ(f.answerSetup(), f.source.url("/stream/track1"));
  if (kind == kOrdinary) {
    ASSERT_EQ(viewer.request("SETUP", f.url("cam/track2"), kTcp23).status, 200);
  }
  EXPECT_EQ(f.answerSetup(), f.source.url("/stream/track2"));
  if (kind == kCollector) {
    ASSERT_EQ(viewer.request("SETUP", f.url("cam/track2"), kTcp23).status, 200);
  }
  ASSERT_TRUE(f.answerPlay()) << f.source.failure();
  ASSERT_EQ(viewer.request("PLAY", f.url("cam")).status, 200);
}

class EitherKind : public testing::TestWithParam<int> {};

TEST_P(EitherKind, SourcePacketsReachViewersUntouched) {
  HostFixture f;
  ASSERT_EQ(f.host.add("cam", f.sourceUrl().c_str(), GetParam()), 1);
  ASSERT_TRUE(f.answerDescribe());
  TestViewer viewer(f.port);
  auto describe = f.describeWhenReady(viewer, "cam");
  EXPECT_EQ(countOf(describe.body, "m="), 2u);
  EXPECT_NE(describe.body.find("a=rtpmap:96 H264/90000"), std::string::npos);
  EXPECT_NE(describe.body.find("a=fmtp:96 packetization-mode=1"), std::string::npos);
  EXPECT_NE(describe.body.find("a=control:track2"), std::string::npos);
  startPlaying(f, viewer, GetParam());

  // Five RTP packets on channel 0, a sender report on channel 1 and an audio packet on channel 2
  // must reach the viewer byte for byte on the same channels.
  std::vector<std::string> sent;
  for (std::uint16_t seq = 100; seq < 105; ++seq) {
    sent.push_back(vtx::test::rtpPacket(seq, 800, 0xCAFE0001));
    f.source.sendInterleaved(0, sent.back());
  }
  std::vector<std::uint8_t> report;
  media::appendSenderReport(report, media::RtcpSenderReport{0xCAFE0001, 1, 2, 3, 4, {}});
  f.source.sendInterleaved(1, std::string(report.begin(), report.end()));
  f.source.sendInterleaved(2, vtx::test::rtpPacket(7, 160, 0xCAFE0002));
  ASSERT_TRUE(viewer.waitForFrames(0, sent.size()));
  EXPECT_EQ(viewer.frames(0), sent);
  ASSERT_TRUE(viewer.waitForFrames(1, 1));
  EXPECT_EQ(viewer.frames(1)[0], std::string(report.begin(), report.end()));
  ASSERT_TRUE(viewer.waitForFrames(2, 1));
  EXPECT_EQ(viewer.frames(2)[0], vtx::test::rtpPacket(7, 160, 0xCAFE0002));
}

TEST_P(EitherKind, LastViewerLeavingPausesTheSourceAndStartsOver) {
  HostFixture f;
  f.host.add("cam", f.sourceUrl().c_str(), GetParam());
  ASSERT_TRUE(f.answerDescribe());
  TestViewer viewer(f.port);
  f.describeWhenReady(viewer, "cam");
  startPlaying(f, viewer, GetParam());

  ASSERT_EQ(viewer.request("TEARDOWN", f.url("cam")).status, 200);
  // The last viewer's TEARDOWN makes the proxy PAUSE the aggregate URL, close its source
  // connection and DESCRIBE again on a new one.
  auto pause = f.source.expect("PAUSE");
  ASSERT_TRUE(pause) << f.source.failure();
  EXPECT_EQ(pause->uri, f.source.url("/stream/"));
  f.source.reply(*pause, 200);
  EXPECT_TRUE(f.source.waitForClientClose(2000ms));
  ASSERT_TRUE(f.answerDescribe()) << f.source.failure();
  // The next viewer starts over from the new description.
  TestViewer next(f.port);
  f.describeWhenReady(next, "cam");
  ASSERT_EQ(next.request("SETUP", f.url("cam/track1"), kTcp01).status, 200);
  EXPECT_EQ(f.answerSetup(), f.source.url("/stream/track1"));
}

TEST_P(EitherKind, SourceByeEndsTheViewersAndStartsOver) {
  HostFixture f;
  f.host.add("cam", f.sourceUrl().c_str(), GetParam());
  ASSERT_TRUE(f.answerDescribe());
  TestViewer viewer(f.port);
  f.describeWhenReady(viewer, "cam");
  startPlaying(f, viewer, GetParam());

  // A receiver report followed by a BYE forms one compound RTCP packet. The viewer gets it
  // unchanged, then both connections close and a fresh DESCRIBE follows.
  std::vector<std::uint8_t> bye;
  media::appendReceiverReport(bye, media::RtcpReceiverReport{0xCAFE0001, {}});
  media::appendBye(bye, media::RtcpBye{{0xCAFE0001}, "stopping"});
  f.source.sendInterleaved(1, std::string(bye.begin(), bye.end()));
  ASSERT_TRUE(viewer.waitForFrames(1, 1));
  EXPECT_EQ(viewer.frames(1)[0], std::string(bye.begin(), bye.end()));
  EXPECT_TRUE(viewer.waitForClose(2000ms));
  EXPECT_TRUE(f.source.waitForClientClose(2000ms));
  EXPECT_TRUE(f.answerDescribe()) << f.source.failure();
}

TEST_P(EitherKind, LostSourceConnectionDropsTheViewersAndDescribesAgain) {
  HostFixture f;
  f.host.add("cam", f.sourceUrl().c_str(), GetParam());
  ASSERT_TRUE(f.answerDescribe());
  TestViewer viewer(f.port);
  f.describeWhenReady(viewer, "cam");
  startPlaying(f, viewer, GetParam());

  // Closing the source side must drop the viewer, and the proxy must reconnect with a new
  // DESCRIBE.
  f.source.close();
  EXPECT_TRUE(viewer.waitForClose(2000ms));
  ASSERT_TRUE(f.answerDescribe()) << f.source.failure();
  TestViewer next(f.port);
  EXPECT_EQ(f.describeWhenReady(next, "cam").status, 200);
}

TEST_P(EitherKind, LivenessOptionsFollowHalfTheSourceTimeoutAndAFailureResets) {
  HostFixture f;
  f.host.add("cam", f.sourceUrl().c_str(), GetParam());
  ASSERT_TRUE(f.answerDescribe());
  TestViewer viewer(f.port);
  f.describeWhenReady(viewer, "cam");
  ASSERT_EQ(viewer.request("SETUP", f.url("cam/track1"), kTcp01).status, 200);
  // With timeout=2, the first OPTIONS must come within 1.8 s and the next more than 0.7 s after
  // the answer. The 454 answer to the second counts as a failure: the viewer is dropped, the
  // source closed, and the stream described again.
  ASSERT_FALSE(f.answerSetup("src1;timeout=2").empty());
  if (GetParam() == kOrdinary) {
    ASSERT_EQ(viewer.request("SETUP", f.url("cam/track2"), kTcp23).status, 200);
  }
  ASSERT_FALSE(f.answerSetup("src1;timeout=2").empty());
  ASSERT_TRUE(f.answerPlay());

  auto start = Clock::now();
  auto options = f.source.expect("OPTIONS", 3000ms);
  ASSERT_TRUE(options) << f.source.failure();
  EXPECT_LT(Clock::now() - start, 1800ms);
  f.source.reply(*options, 200, "Public: OPTIONS, DESCRIBE, SETUP, PLAY, PAUSE, TEARDOWN, GET_PARAMETER\r\n");
  start = Clock::now();
  options = f.source.expect("OPTIONS", 3000ms);
  ASSERT_TRUE(options) << f.source.failure();
  EXPECT_GT(Clock::now() - start, 700ms);
  f.source.reply(*options, 454);
  EXPECT_TRUE(viewer.waitForClose(2000ms));
  EXPECT_TRUE(f.source.waitForClientClose(2000ms));
  EXPECT_TRUE(f.answerDescribe()) << f.source.failure();
}

TEST_P(EitherKind, FailedDescribeIsAskedAgainEveryFiveSeconds) {
  HostFixture f;
  f.host.add("cam", f.sourceUrl().c_str(), GetParam());
  ASSERT_TRUE(f.source.accept());
  auto describe = f.source.expect("DESCRIBE");
  ASSERT_TRUE(describe);
  f.source.reply(*describe, 404);
  // The clock starts at the 404 answer, and the next DESCRIBE must come 4.5 to 6.5 s later.
  // Meanwhile the viewer gets 404 because no tracks exist yet.
  auto start = Clock::now();
  TestViewer viewer(f.port);
  EXPECT_EQ(viewer.request("DESCRIBE", f.url("cam")).status, 404);  // no tracks yet
  describe = f.source.expect("DESCRIBE", 8000ms);
  ASSERT_TRUE(describe) << f.source.failure();
  auto waited = Clock::now() - start;
  EXPECT_GT(waited, 4500ms);
  EXPECT_LT(waited, 6500ms);
}

TEST_P(EitherKind, OnvifMetadataTrackIsNotPublished) {
  HostFixture f;
  f.host.add("cam", f.sourceUrl().c_str(), GetParam());
  // The extra m=application ONVIF metadata track must be left out of the viewer's SDP, which keeps
  // two m= lines.
  ASSERT_TRUE(f.answerDescribe(vtx::test::twoTrackSdp() +
                               "m=application 0 RTP/AVP 107\r\n"
                               "a=rtpmap:107 vnd.onvif.metadata/90000\r\n"
                               "a=control:track3\r\n"));
  TestViewer viewer(f.port);
  auto describe = f.describeWhenReady(viewer, "cam");
  EXPECT_EQ(countOf(describe.body, "m="), 2u);
  EXPECT_EQ(describe.body.find("onvif"), std::string::npos);
}

TEST_P(EitherKind, RemovedChannelTearsDownItsDescribedSource) {
  HostFixture f;
  f.host.add("cam", f.sourceUrl().c_str(), GetParam());
  ASSERT_TRUE(f.answerDescribe());
  TestViewer viewer(f.port);
  f.describeWhenReady(viewer, "cam");
  // Nobody uses the session, so it goes at once and says goodbye.
  f.host.remove("cam");
  // The TEARDOWN targets the aggregate URL, and the source connection must close within 1 s.
  auto teardown = f.source.expect("TEARDOWN", 2000ms);
  ASSERT_TRUE(teardown) << f.source.failure();
  EXPECT_EQ(teardown->uri, f.source.url("/stream/"));
  EXPECT_TRUE(f.source.waitForClientClose(1000ms));
}

INSTANTIATE_TEST_SUITE_P(Kinds, EitherKind, testing::Values(kOrdinary, kCollector), kindName);

// The track the viewer asks for first, and the order of SETUPs at the source.
struct ChainCase {
  std::string first;
  std::vector<std::string> order;
};

class CollectorChain : public testing::TestWithParam<ChainCase> {};

TEST_P(CollectorChain, OneViewerTrackSetsUpEveryTrackThenPlaysOnce) {
  HostFixture f;
  f.host.add("cam", f.sourceUrl().c_str(), kCollector);
  ASSERT_TRUE(f.answerDescribe());
  TestViewer viewer(f.port);
  // Both tracks exist before any viewer has set one up.
  EXPECT_EQ(countOf(f.describeWhenReady(viewer, "cam").body, "m="), 2u);
  ASSERT_EQ(viewer.request("SETUP", f.url("cam/" + GetParam().first), kTcp01).status, 200);
  // Whichever track the viewer asks for first is set up first at the source, then the other.
  for (auto const& track : GetParam().order) EXPECT_EQ(f.answerSetup(), f.source.url("/stream/" + track));
  ASSERT_TRUE(f.answerPlay()) << f.source.failure();
  ASSERT_EQ(viewer.request("PLAY", f.url("cam")).status, 200);
  // The viewer's PLAY must not cause a second PLAY at the source within 500 ms.
  EXPECT_FALSE(f.source.expect("PLAY", 500ms));

  f.source.sendInterleaved(0, vtx::test::rtpPacket(1));
  ASSERT_TRUE(viewer.waitForFrames(0, 1));
  EXPECT_EQ(viewer.frames(0)[0], vtx::test::rtpPacket(1));
}

// The test names end in the first track, track1 or track2.
INSTANTIATE_TEST_SUITE_P(FirstTrack, CollectorChain,
                         testing::Values(ChainCase{"track1", {"track1", "track2"}},
                                         ChainCase{"track2", {"track2", "track1"}}),
                         [](testing::TestParamInfo<ChainCase> const& info) { return info.param.first; });

TEST(OrdinaryProxy, SetsUpOnlyTheTracksViewersAskForThenPlays) {
  HostFixture f;
  f.host.add("cam", f.sourceUrl().c_str(), kOrdinary);
  ASSERT_TRUE(f.answerDescribe());
  TestViewer viewer(f.port);
  f.describeWhenReady(viewer, "cam");
  // The viewer asks for track2 on channels 0-1. The ordinary proxy sets up only that track and
  // sends no SETUP for track1 until it is asked.
  ASSERT_EQ(viewer.request("SETUP", f.url("cam/track2"), kTcp01).status, 200);
  EXPECT_EQ(f.answerSetup(), f.source.url("/stream/track2"));
  EXPECT_FALSE(f.source.expect("SETUP", 500ms));  // nobody asked for track1 yet
  ASSERT_EQ(viewer.request("SETUP", f.url("cam/track1"), kTcp23).status, 200);
  EXPECT_EQ(f.answerSetup(), f.source.url("/stream/track1"));
  ASSERT_TRUE(f.answerPlay()) << f.source.failure();
}

TEST(OrdinaryProxy, PlaysFiveSecondsAfterItsLastSetupWhenSomeTracksStayUnasked) {
  HostFixture f;
  f.host.add("cam", f.sourceUrl().c_str(), kOrdinary);
  ASSERT_TRUE(f.answerDescribe());
  TestViewer viewer(f.port);
  f.describeWhenReady(viewer, "cam");
  ASSERT_EQ(viewer.request("SETUP", f.url("cam/track1"), kTcp01).status, 200);
  EXPECT_EQ(f.answerSetup(), f.source.url("/stream/track1"));
  // With track2 never asked for, PLAY must come more than 4.5 s after the SETUP answer.
  auto start = Clock::now();
  auto play = f.source.expect("PLAY", 8000ms);
  ASSERT_TRUE(play) << f.source.failure();
  EXPECT_GT(Clock::now() - start, 4500ms);
}

TEST(ProxyDiagnostics, RefusingSourceIsAskedEveryFiveSecondsThroughAReset) {
  // The port was free when picked and nothing is started on it, so each DESCRIBE connection
  // attempt is refused.
  unsigned short closedPort = vtx::test::freePort();
  HostFixture f;
  // The proxy's diagnostics go to stderr, which is captured for the whole wait.
  testing::internal::CaptureStderr();
  std::string url = "rtsp://127.0.0.1:" + std::to_string(closedPort) + "/x";
  f.host.add("cam", url.c_str(), kCollector);
  // 6.5 s covers the first refusal and the retry 5 s later, so the log must show exactly two
  // failures, one scheduled reset and one doReset.
  std::this_thread::sleep_for(6500ms);
  std::string log = testing::internal::GetCapturedStderr();
  std::string failed = "ProxyRTSPClient2[" + url + "]: RTSP \"DESCRIBE\" command failed; trying again in 5 seconds\n";
  EXPECT_EQ(countOf(log, failed), 2u) << log;
  EXPECT_EQ(countOf(log, "ProxyRTSPClient2::connectToServer calling scheduleReset()\n"), 1u);
  EXPECT_EQ(countOf(log, "ProxyRTSPClient2[" + url + "]::doReset\n"), 1u);
}

}  // namespace
