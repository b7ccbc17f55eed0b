// The pusher's pull client against a scripted RTSP server: the walk from
// DESCRIBE to PLAY, frames with their track's description, and every way
// the stream ends reaching the disconnect function.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/net/EventLoop.h"
#include "rtmp/RelayRTSPClient.h"
#include "support/FakeRtspPeer.h"
#include "support/TestSupport.h"

using namespace std::chrono_literals;
using vtx::test::eventually;
using vtx::test::FakeRequest;
using vtx::test::FakeRtspPeer;

namespace {

struct Frame {
  std::string data;
  std::string medium;
  std::string codec;
  unsigned clockRate = 0;
  std::string config;
};

std::string sdpHeader(std::string const& extra = "") {
  return "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=relay\r\nt=0 0\r\na=control:*\r\n" + extra;
}

std::string const kVideoTrack =
    "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1\r\na=control:track1\r\n";
std::string const kAacTrack =
    "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 MPEG4-GENERIC/44100/2\r\n"
    "a=fmtp:97 streamtype=5;mode=AAC-hbr;config=1210;sizelength=13;indexlength=3;indexdeltalength=3\r\n"
    "a=control:track2\r\n";
std::string const kPcmuTrack = "m=audio 0 RTP/AVP 0\r\na=control:track2\r\n";

std::string rtp(uint8_t payloadType, uint16_t sequence, uint32_t timestamp, std::string const& payload) {
  std::string p = {char(0x80), char(0x80 | payloadType), char(sequence >> 8), char(sequence & 0xFF),
                   char(timestamp >> 24), char(timestamp >> 16), char(timestamp >> 8), char(timestamp),
                   0x12, 0x34, 0x56, 0x78};
  return p + payload;
}

// RR then BYE, as a source ends its stream.
std::string rtcpBye() {
  return std::string{char(0x80), char(201), 0, 1, 0x12, 0x34, 0x56, 0x78} +
         std::string{char(0x81), char(203), 0, 1, 0x12, 0x34, 0x56, 0x78};
}

class RelayClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    thread_ = std::thread([this] { loop_.run(watch_); });
    ASSERT_TRUE(eventually([&] { return loop_.running(); }, 2000ms));
  }
  void TearDown() override {
    loop_.call([this] { client_.reset(); });
    watch_ = 1;
    thread_.join();
  }

  void makeClient(std::string const& url, unsigned bufferSize = 2048000) {
    loop_.call([&] {
      client_ = std::make_unique<RelayRTSPClient>(loop_, url.c_str(), 1, "RelayRTSPClient", bufferSize);
      client_->setAfterFrameOutFunc(onFrame, this);
      client_->setDisconnectFunc(onDisconnect, this);
    });
  }
  void open() {
    loop_.call([&] { client_->open(); });
  }
  void destroyClient() {
    loop_.call([&] { client_.reset(); });
  }

  // Answers DESCRIBE with `sdp` and every SETUP that follows; returns PLAY.
  std::optional<FakeRequest> describeAndSetUp(std::string const& sdp, int setups) {
    if (!peer_.accept()) return std::nullopt;
    auto describe = peer_.expect("DESCRIBE");
    if (!describe) return std::nullopt;
    peer_.reply(*describe, 200, "Content-Base: " + peer_.url("/live/") + "\r\nContent-Type: application/sdp\r\n", sdp);
    for (int i = 0; i < setups; ++i) {
      auto setup = peer_.expect("SETUP");
      if (!setup) return std::nullopt;
      setupTransports_.push_back(setup->header("Transport"));
      peer_.reply(*setup, 200, "Session: 77AB\r\nTransport: " + setup->header("Transport") + "\r\n");
    }
    return peer_.expect("PLAY");
  }

  int disconnects() const { return disconnects_.load(); }
  std::vector<Frame> frames() {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
  }
  bool waitForFrames(size_t count) {
    return eventually([&] { return frames().size() >= count; }, 5000ms);
  }

  static void onFrame(void* data, unsigned char const* frame, unsigned size, RelaySubsession const* subsession,
                      timeval) {
    auto* self = static_cast<RelayClientTest*>(data);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->frames_.push_back({std::string(reinterpret_cast<char const*>(frame), size), subsession->mediumName(),
                             subsession->codecName(), subsession->rtpTimestampFrequency(),
                             subsession->fmtpConfig()});
  }
  static void onDisconnect(void* data) { ++static_cast<RelayClientTest*>(data)->disconnects_; }

  media::EventLoop loop_;
  std::atomic<char> watch_{0};
  std::thread thread_;
  FakeRtspPeer peer_;
  std::unique_ptr<RelayRTSPClient> client_;
  std::vector<std::string> setupTransports_;
  std::mutex mutex_;
  std::vector<Frame> frames_;
  std::atomic<int> disconnects_{0};
};

TEST_F(RelayClientTest, SetsUpEveryTrackOverTcpAndHandsOverFramesWithTheirTrack) {
  makeClient(peer_.url("/live"), 2000);
  open();
  open();  // already open: still one DESCRIBE
  auto play = describeAndSetUp(sdpHeader(kVideoTrack + kAacTrack), 2);
  ASSERT_TRUE(play) << peer_.failure();
  EXPECT_EQ(setupTransports_, (std::vector<std::string>{"RTP/AVP/TCP;unicast;interleaved=0-1",
                                                        "RTP/AVP/TCP;unicast;interleaved=2-3"}));
  EXPECT_EQ(play->uri, peer_.url("/live/"));
  EXPECT_EQ(play->header("Range"), "npt=0.000-");
  EXPECT_EQ(play->header("Session"), "77AB");
  EXPECT_EQ(play->header("User-Agent"), "RelayRTSPClient (vtx-media)");
  peer_.reply(*play, 200);

  std::string const idr = "\x65\x88\x84\x21";
  std::string const big(2500, '\x41');
  std::string const accessUnit = "\x21\x10\x05";
  peer_.sendInterleaved(0, rtp(96, 1, 9000, idr));
  peer_.sendInterleaved(0, rtp(96, 2, 12600, big));
  // AU-headers-length 16 bits, one AU header: size 3 (13 bits), index 0.
  peer_.sendInterleaved(2, rtp(97, 1, 1024, std::string("\x00\x10\x00\x18", 4) + accessUnit));
  ASSERT_TRUE(waitForFrames(3));
  auto const got = frames();
  EXPECT_EQ(got[0].data, idr);
  EXPECT_EQ(got[0].medium, "video");
  EXPECT_EQ(got[0].codec, "H264");
  EXPECT_EQ(got[0].clockRate, 90000u);
  EXPECT_EQ(got[0].config, "");
  EXPECT_EQ(got[1].data, big.substr(0, 2000)) << "cut to the sink's buffer size";
  EXPECT_EQ(got[2].data, accessUnit);
  EXPECT_EQ(got[2].medium, "audio");
  EXPECT_EQ(got[2].codec, "MPEG4-GENERIC");
  EXPECT_EQ(got[2].clockRate, 44100u);
  EXPECT_EQ(got[2].config, "1210");
  EXPECT_EQ(disconnects(), 0);

  destroyClient();
  auto teardown = peer_.expect("TEARDOWN");
  ASSERT_TRUE(teardown) << peer_.failure();
  EXPECT_EQ(teardown->header("Session"), "77AB");
  EXPECT_EQ(disconnects(), 1);
}

TEST_F(RelayClientTest, TrackThatCannotBeInitiatedOrSetUpIsSkipped) {
  makeClient(peer_.url("/live"));
  open();
  ASSERT_TRUE(peer_.accept());
  auto describe = peer_.expect("DESCRIBE");
  ASSERT_TRUE(describe);
  std::string const sdp = sdpHeader("m=application 0 RTP/AVP 98\r\na=control:track0\r\n" + kVideoTrack + kPcmuTrack);
  peer_.reply(*describe, 200, "Content-Base: " + peer_.url("/live/") + "\r\n", sdp);
  auto setupVideo = peer_.expect("SETUP");
  ASSERT_TRUE(setupVideo) << peer_.failure();
  EXPECT_EQ(setupVideo->uri, peer_.url("/live/track1"));
  peer_.reply(*setupVideo, 461);
  auto setupAudio = peer_.expect("SETUP");
  ASSERT_TRUE(setupAudio) << peer_.failure();
  EXPECT_EQ(setupAudio->uri, peer_.url("/live/track2"));
  peer_.reply(*setupAudio, 200, "Session: 9\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n");
  auto play = peer_.expect("PLAY");
  ASSERT_TRUE(play) << peer_.failure();
  peer_.reply(*play, 200);
  peer_.sendInterleaved(0, rtp(0, 1, 160, std::string(160, '\xFF')));
  ASSERT_TRUE(waitForFrames(1));
  EXPECT_EQ(frames()[0].codec, "PCMU");
  EXPECT_EQ(frames()[0].clockRate, 8000u);
  EXPECT_EQ(frames()[0].data.size(), 160u);
  EXPECT_EQ(disconnects(), 0);
}

TEST_F(RelayClientTest, FailuresBeforePlayingEndTheStream) {
  struct Case {
    char const* name;
    int describeStatus;
    std::string sdp;
    int playStatus;
  } const cases[] = {
      {"DescribeRefused", 404, "", 0},
      {"SdpWithoutMedia", 200, sdpHeader(), 0},
      {"UnparsableSdp", 200, "no session here", 0},
      {"PlayRefused", 200, sdpHeader(kPcmuTrack), 454},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    disconnects_ = 0;
    makeClient(peer_.url("/live"));
    open();
    ASSERT_TRUE(peer_.accept());
    auto describe = peer_.expect("DESCRIBE");
    ASSERT_TRUE(describe);
    peer_.reply(*describe, c.describeStatus, "Content-Base: " + peer_.url("/live/") + "\r\n", c.sdp);
    if (c.playStatus != 0) {
      auto setup = peer_.expect("SETUP");
      ASSERT_TRUE(setup);
      peer_.reply(*setup, 200, "Session: 9\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n");
      auto play = peer_.expect("PLAY");
      ASSERT_TRUE(play);
      peer_.reply(*play, c.playStatus);
      // The sink was open: the session is torn down.
      EXPECT_TRUE(peer_.expect("TEARDOWN")) << peer_.failure();
    }
    EXPECT_TRUE(eventually([&] { return disconnects() == 1; }, 3000ms)) << disconnects();
    loop_.call([&] { EXPECT_FALSE(client_->isOpen()); });
    destroyClient();
    EXPECT_EQ(disconnects(), 2) << "destruction reports once more";
  }
}

TEST_F(RelayClientTest, UnreachableSourceReportsTheResetAndTheFailedDescribe) {
  // A port nobody listens on: refused at once.
  unsigned short const closed = vtx::test::freePort();
  makeClient("rtsp://127.0.0.1:" + std::to_string(closed) + "/live");
  open();
  EXPECT_TRUE(eventually([&] { return disconnects() == 2; }, 3000ms)) << disconnects();

  // A URL that does not parse fails inside open().
  destroyClient();
  disconnects_ = 0;
  makeClient("rtsp://[broken/live");
  int duringOpen = -1;
  loop_.call([&] {
    client_->open();
    duringOpen = disconnects();
  });
  EXPECT_EQ(duringOpen, 2);
}

TEST_F(RelayClientTest, LostConnectionWhilePlayingIsReportedOnce) {
  makeClient(peer_.url("/live"));
  open();
  auto play = describeAndSetUp(sdpHeader(kVideoTrack), 1);
  ASSERT_TRUE(play) << peer_.failure();
  peer_.reply(*play, 200);
  peer_.close();
  EXPECT_TRUE(eventually([&] { return disconnects() == 1; }, 3000ms));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(disconnects(), 1);
  loop_.call([&] { EXPECT_FALSE(client_->isOpen()); });
}

TEST_F(RelayClientTest, ByeOnOneTrackClosesOnlyItsSinkAndOnTheLastEndsTheStream) {
  makeClient(peer_.url("/live"));
  open();
  auto play = describeAndSetUp(sdpHeader(kVideoTrack + kPcmuTrack), 2);
  ASSERT_TRUE(play) << peer_.failure();
  peer_.reply(*play, 200);
  peer_.sendInterleaved(1, rtcpBye());
  peer_.sendInterleaved(0, rtp(96, 1, 9000, "\x41\x01"));  // the video sink is gone
  peer_.sendInterleaved(2, rtp(0, 1, 160, std::string(160, '\x7F')));
  ASSERT_TRUE(waitForFrames(1));
  EXPECT_EQ(frames()[0].codec, "PCMU");
  EXPECT_EQ(disconnects(), 0);
  peer_.sendInterleaved(3, rtcpBye());
  EXPECT_TRUE(eventually([&] { return disconnects() == 1; }, 3000ms));
  loop_.call([&] { EXPECT_FALSE(client_->isOpen()); });
  EXPECT_EQ(frames().size(), 1u);
}

TEST_F(RelayClientTest, StreamOfKnownDurationEndsTwoSecondsAfterItsRange) {
  makeClient(peer_.url("/live"));
  open();
  auto play = describeAndSetUp(sdpHeader("a=range:npt=0-1\r\n" + kPcmuTrack), 1);
  ASSERT_TRUE(play) << peer_.failure();
  peer_.reply(*play, 200);
  auto const played = std::chrono::steady_clock::now();
  auto teardown = peer_.expect("TEARDOWN", 6000ms);
  ASSERT_TRUE(teardown) << peer_.failure();
  EXPECT_GE(std::chrono::steady_clock::now() - played, 2800ms);
  EXPECT_TRUE(eventually([&] { return disconnects() == 1; }, 1000ms));
}

}  // namespace
