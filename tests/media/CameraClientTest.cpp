// The RTSP client core against a real server: GStreamer's RTSP server run
// by tests/peers/camera.py, streams pulled over RTP/TCP and depacketized.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "media/RtpReceiver.h"
#include "media/net/RtspClient.h"
#include "support/TestSupport.h"

using namespace media;
using namespace std::chrono_literals;
using vtx::test::eventually;

namespace {

// Starts tests/peers/camera.py once for the CameraTest suite with three mounts, where /locked
// requires the user and password below. Streams are pulled through RtspClient on an EventLoop
// running in a second thread. Puller chains DESCRIBE, one SETUP per SDP track and PLAY through
// callbacks, and feeds interleaved RTP and RTCP into one RtpReceiver per track; TrackState records
// what comes out. Every access to the Puller goes through loop_.call so it runs on the loop
// thread, and TearDown destroys the Puller there before setting watch_ and joining.
constexpr char kUser[] = "alice";
constexpr char kPassword[] = "s3cret";

// Returns nullptr when "camera ready" is not logged within 20 s. Tests treat that as a reason to
// skip.
std::unique_ptr<vtx::test::ChildProcess> startCamera(vtx::test::TempDir const& dir, unsigned short port) {
  std::vector<std::string> argv = {"/usr/bin/python3", vtx::test::sourceDir() + "/tests/peers/camera.py",
                                   "--port", std::to_string(port),
                                   "--mount", "/aac=h264+aac",
                                   "--mount", "/pcmu=h264+pcmu",
                                   "--mount", "/locked=h264+aac",
                                   "--auth-mount", "/locked", "--user", kUser, "--password", kPassword};
  auto camera = std::make_unique<vtx::test::ChildProcess>(argv, dir.path(), dir.file("camera.log"));
  if (!camera->waitForLog("camera ready", 20000ms)) return nullptr;
  return camera;
}

double seconds(timeval t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

// One track's receiving end and what arrived on it.
struct TrackState {
  SdpTrack track;
  std::unique_ptr<RtpReceiver> receiver;
  int rtpPackets = 0;
  int frames = 0;
  std::set<int> nalTypes;
  // The presentation time of the first frame, compared with lastTime to measure the span that
  // arrived.
  double firstTime = 0;
  double lastTime = 0;
  // Counts frames whose time is below the previous one. lastTime starts at 0, so the first frame
  // never counts.
  int backwardSteps = 0;
};

// Describes, sets up every track interleaved and plays; lives on the loop.
class Puller {
 public:
  Puller(EventLoop& loop, std::string const& url) : client_(loop, url) {
    client_.setDisconnectHook([this] { ++disconnects; });
  }

  // describeCode changes only when the reply arrives. Fmtp names are lower-cased before they reach
  // RtpReceiver. If the SDP does not parse, no track is built and no SETUP is sent.
  void start() {
    client_.setOpen(true);
    client_.sendDescribe([this](int code, std::string const& sdp) {
      describeCode = code;
      if (code != 0) return;
      session_ = parseSdp(sdp, client_.contentBase());
      if (!session_) return;
      for (auto const& track : session_->tracks) {
        auto state = std::make_unique<TrackState>();
        state->track = track;
        std::map<std::string, std::string> fmtp;
        for (auto const& [name, value] : track.fmtp) fmtp[toLower(name)] = value;
        state->receiver = std::make_unique<RtpReceiver>(track.codecName, track.clockRate, fmtp);
        tracks.push_back(std::move(state));
      }
      setupNext(0);
    });
  }

  RtspClient& client() { return client_; }
  std::vector<std::unique_ptr<TrackState>> tracks;
  // 1 means no answer yet, because replies give 0 on success and otherwise an error code such as
  // 401 or -ECONNREFUSED.
  int describeCode = 1;
  int playCode = 1;
  int disconnects = 0;

 private:
  // Each SETUP is sent from the previous one's callback, so SETUPs go out one at a time in track
  // order. A failed SETUP only skips listening on that track. PLAY from 0 follows the last SETUP,
  // or comes at once when the SDP has no tracks.
  void setupNext(std::size_t index) {
    if (index == tracks.size()) {
      client_.sendPlay(session_->controlUrl, RangeHeader::nptFrom(0), [this](int code, std::string const&) {
        playCode = code;
      });
      return;
    }
    client_.sendSetup(tracks[index]->track, [this, index](int code, std::string const&, ChannelPair channels) {
      if (code == 0) listen(*tracks[index], channels);
      setupNext(index + 1);
    });
  }

  // The handlers capture state by reference. The TrackState lives in a unique_ptr inside tracks,
  // so its address does not change. Times come from the wall clock on arrival. For H264, the low
  // five bits of a frame's first byte are recorded as its NAL type.
  void listen(TrackState& state, ChannelPair channels) {
    client_.setChannelHandler(channels.rtp, [&state](std::uint8_t const* data, std::size_t size) {
      ++state.rtpPackets;
      timeval now;
      gettimeofday(&now, nullptr);
      state.receiver->onRtp(data, size, now, [&state](MediaFrame const& frame) {
        double t = seconds(frame.presentationTime);
        if (state.frames == 0) state.firstTime = t;
        if (t < state.lastTime) ++state.backwardSteps;
        state.lastTime = t;
        ++state.frames;
        if (state.track.codecName == "H264" && frame.size > 0) state.nalTypes.insert(frame.data[0] & 0x1F);
      });
    });
    client_.setChannelHandler(channels.rtcp, [&state](std::uint8_t const* data, std::size_t size) {
      timeval now;
      gettimeofday(&now, nullptr);
      state.receiver->onRtcp(data, size, now);
    });
  }

  RtspClient client_;
  std::optional<SdpSession> session_;
};

// The camera and its folder are raw statics released from their unique_ptrs, so one camera serves
// every test in the suite. If it did not start, each test is skipped.
class CameraTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new vtx::test::TempDir();
    port_ = vtx::test::freePort();
    camera_ = startCamera(*dir_, port_).release();
  }
  static void TearDownTestSuite() {
    delete camera_;
    camera_ = nullptr;
    delete dir_;
  }

  // The loop runs on its own thread until watch_ becomes nonzero. The test waits until the loop
  // reports running before any call is queued.
  void SetUp() override {
    if (!camera_) GTEST_SKIP() << "camera simulator did not start";
    thread_ = std::thread([this] { loop_.run(watch_); });
    ASSERT_TRUE(eventually([&] { return loop_.running(); }, 2000ms));
  }
  // A skipped SetUp starts no thread, so there is nothing to stop. The Puller is destroyed on the
  // loop thread, so its client never outlives the loop.
  void TearDown() override {
    if (!thread_.joinable()) return;
    loop_.call([this] { puller_.reset(); });
    watch_ = 1;
    thread_.join();
  }

  // credentials must be empty or end in "@", as in "user:pass@".
  std::string url(std::string const& path, std::string const& credentials = "") const {
    return "rtsp://" + credentials + "127.0.0.1:" + std::to_string(port_) + path;
  }

  // Replaces any earlier Puller, destroying it on the loop thread. url is captured by reference,
  // which only holds if call runs the lambda before returning.
  void pull(std::string const& url) {
    loop_.call([&] {
      puller_ = std::make_unique<Puller>(loop_, url);
      puller_->start();
    });
  }

  // Waits until video shows SPS, PPS and IDR and the audio track has
  // frames spanning a second.
  bool mediaFlows() {
    // Track 0 must be the video and track 1 the audio. NAL types 7, 8 and 5 must all have been
    // seen, and the audio must have at least 10 frames spanning more than a second.
    return eventually([&] {
      return loop_.call([&] {
        if (puller_->playCode != 0 || puller_->tracks.size() != 2) return false;
        auto const& video = *puller_->tracks[0];
        auto const& audio = *puller_->tracks[1];
        bool videoOk = video.nalTypes.count(7) && video.nalTypes.count(8) && video.nalTypes.count(5);
        return videoOk && audio.frames >= 10 && audio.lastTime - audio.firstTime > 1.0;
      });
    }, 20000ms);
  }

  static vtx::test::TempDir* dir_;
  static unsigned short port_;
  static vtx::test::ChildProcess* camera_;
  EventLoop loop_;
  std::atomic<char> watch_{0};
  std::thread thread_;
  std::unique_ptr<Puller> puller_;
};

vtx::test::TempDir* CameraTest::dir_ = nullptr;
unsigned short CameraTest::port_ = 0;
vtx::test::ChildProcess* CameraTest::camera_ = nullptr;

struct StreamCase {
  std::string name;
  std::string path;
  std::string credentials;
  std::string audioCodec;
};
std::ostream& operator<<(std::ostream& os, StreamCase const& c) { return os << c.name; }

class CameraStreams : public CameraTest, public testing::WithParamInterface<StreamCase> {};

TEST_P(CameraStreams, PlaysVideoAndAudioOverTcp) {
  auto const& c = GetParam();
  pull(url(c.path, c.credentials));
  ASSERT_TRUE(mediaFlows()) << "no media; camera log:\n" << camera_->log();
  loop_.call([&] {
    auto const& video = *puller_->tracks[0];
    auto const& audio = *puller_->tracks[1];
    EXPECT_EQ(video.track.codecName, "H264");
    EXPECT_EQ(audio.track.codecName, c.audioCodec);
    EXPECT_GT(video.rtpPackets, 0);
    EXPECT_GT(video.lastTime, video.firstTime);
    EXPECT_EQ(video.backwardSteps, 0);
    EXPECT_EQ(audio.backwardSteps, 0);
    EXPECT_EQ(puller_->disconnects, 0);
    // A non-empty session id shows the SETUP replies carried a session.
    EXPECT_NE(puller_->client().sessionId(), "");
  });
}

// The digest case reaches /locked with "alice:s3cret@" in the URL.
INSTANTIATE_TEST_SUITE_P(Mounts, CameraStreams,
                         testing::Values(StreamCase{"h264_aac", "/aac", "", "MPEG4-GENERIC"},
                                         StreamCase{"h264_pcmu", "/pcmu", "", "PCMU"},
                                         StreamCase{"h264_aac_digest", "/locked",
                                                    std::string(kUser) + ":" + kPassword + "@", "MPEG4-GENERIC"}),
                         [](auto const& info) { return info.param.name; });

TEST_F(CameraTest, ProtectedMountRefusesWithoutOrWithWrongCredentials) {
  // Each pass replaces the Puller, so each DESCRIBE starts a new client. Both no credentials and
  // wrong ones must end in 401.
  for (std::string credentials : {"", "alice:wrong@"}) {
    pull(url("/locked", credentials));
    ASSERT_TRUE(eventually([&] { return loop_.call([&] { return puller_->describeCode != 1; }); }, 10000ms));
    loop_.call([&] { EXPECT_EQ(puller_->describeCode, 401) << credentials; });
  }
}

// A camera of its own, stopped while it streams.
TEST(CameraStop, DisconnectHookWhenTheCameraStopsAndWhenItsPortRefuses) {
  vtx::test::TempDir dir;
  unsigned short port = vtx::test::freePort();
  auto camera = startCamera(dir, port);
  if (!camera) GTEST_SKIP() << "camera simulator did not start";
  EventLoop loop;
  std::atomic<char> watch{0};
  std::thread thread([&] { loop.run(watch); });
  ASSERT_TRUE(eventually([&] { return loop.running(); }, 2000ms));
  std::string url = "rtsp://127.0.0.1:" + std::to_string(port) + "/aac";

  std::unique_ptr<Puller> puller;
  loop.call([&] {
    puller = std::make_unique<Puller>(loop, url);
    puller->start();
  });
  bool flowing = eventually([&] {
    return loop.call([&] { return puller->tracks.size() == 2 && puller->tracks[0]->frames > 5; });
  }, 20000ms);
  EXPECT_TRUE(flowing) << camera->log();

  // Stopping the camera mid-stream must run the disconnect hook exactly once and leave the client
  // closed.
  camera->stop();
  EXPECT_TRUE(eventually([&] { return loop.call([&] { return puller->disconnects == 1; }); }, 10000ms));
  loop.call([&] { EXPECT_FALSE(puller->client().isOpen()); });

  // The port now refuses: the hook runs again, then DESCRIBE fails.
  loop.call([&] {
    puller = std::make_unique<Puller>(loop, url);
    puller->start();
  });
  // The new Puller's hook runs once for the refused connection, and DESCRIBE then reports
  // -ECONNREFUSED.
  EXPECT_TRUE(eventually([&] { return loop.call([&] { return puller->describeCode == -ECONNREFUSED; }); }, 10000ms));
  loop.call([&] { EXPECT_EQ(puller->disconnects, 1); });

  // The Puller is destroyed on the loop thread before the loop is stopped and the thread joined.
  loop.call([&] { puller.reset(); });
  watch = 1;
  thread.join();
}

}  // namespace
