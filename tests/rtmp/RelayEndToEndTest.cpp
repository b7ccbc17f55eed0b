// The relay end to end: the whole server, nginx with its RTMP module
// notifying our endpoints, the camera simulator as the channels' source,
// and ffprobe as the RTMP player.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "RelayServer.h"
#include "RtmpPeers.h"

namespace {

using namespace std::chrono_literals;
using vtx::test::callApi;
using vtx::test::Camera;
using vtx::test::eventually;
using vtx::test::NginxRtmp;
using vtx::test::occurrences;
using vtx::test::playRtmp;
using vtx::test::PlayerReport;
using vtx::test::RelayServer;

class RelayEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vtx::test::haveProgram("ffprobe") && vtx::test::haveProgram("nginx"));
    ASSERT_TRUE(camera_.start()) << camera_.log();
    unsigned short const httpPort = vtx::test::freePort();
    nginx_ = std::make_unique<NginxRtmp>(httpPort);
    server_ = std::make_unique<RelayServer>(
        std::vector<vtx::test::ChannelRow>{{"cam1", camera_.url("/aac"), nginx_->url("cam1")},
                                           {"camu", camera_.url("/pcmu"), nginx_->url("camu")}},
        "", httpPort);
    ASSERT_TRUE(nginx_->start()) << nginx_->log();
    ASSERT_TRUE(server_->start()) << server_->log();
  }
  void TearDown() override {
    server_.reset();
    if (nginx_) nginx_->stop();
    camera_.stop();
  }

  std::string log() { return server_->log(); }
  bool waitForLogCount(std::string const& text, size_t count, std::chrono::milliseconds timeout) {
    return eventually([&] { return occurrences(log(), text) >= count; }, timeout);
  }
  // A viewer that only this test reports: nginx's own done calls never empty the table.
  void holdPusher(std::string const& name) {
    EXPECT_EQ(callApi(server_->httpPort(), "/api/rtmp/play", "name=" + name + "&clientid=test-holder").message, "ok");
  }

  Camera camera_;
  std::unique_ptr<NginxRtmp> nginx_;
  std::unique_ptr<RelayServer> server_;
};

TEST_F(RelayEndToEnd, PlayerStartsTheRelayGetsH264AndAacAndLeavingTearsItDown) {
  PlayerReport report = playRtmp(nginx_->url("cam1"), 80);
  EXPECT_TRUE(report.hasStream("h264")) << report.raw;
  EXPECT_TRUE(report.hasStream("aac,44100")) << report.raw;
  EXPECT_TRUE(report.increasing("video", 20)) << report.raw;
  EXPECT_TRUE(report.increasing("audio", 20)) << report.raw;
  EXPECT_NE(log().find("connect to " + nginx_->url("cam1") + " success."), std::string::npos) << log();

  // The player left: nginx's done stops the pusher, which tears its session down.
  std::string const teardown = "TEARDOWN " + camera_.url("/aac") + "/";
  EXPECT_TRUE(eventually([&] { return log().find("Sending request: " + teardown) != std::string::npos; }, 10s))
      << log();
  EXPECT_TRUE(eventually([&] { return camera_.log().find("request " + teardown) != std::string::npos; }, 5s))
      << camera_.log();
  EXPECT_EQ(occurrences(log(), "connecting to " + camera_.url("/aac")), 1u) << log();
}

TEST_F(RelayEndToEnd, PcmuSourceReachesThePlayerAsG711) {
  // The camera packs 1024 samples (128 ms) into each packet.
  PlayerReport report = playRtmp(nginx_->url("camu"), 100);
  EXPECT_TRUE(report.hasStream("h264")) << report.raw;
  EXPECT_TRUE(report.hasStream("pcm_mulaw,8000")) << report.raw;
  EXPECT_TRUE(report.increasing("video", 20)) << report.raw;
  EXPECT_TRUE(report.increasing("audio", 5)) << report.raw;
}

TEST_F(RelayEndToEnd, RelayResumesAfterTheRtmpServerRestarts) {
  holdPusher("cam1");
  std::string const connected = "connect to " + nginx_->url("cam1") + " success.";
  ASSERT_TRUE(waitForLogCount(connected, 1, 10s)) << log();
  ASSERT_TRUE(waitForLogCount("Started playing session", 1, 10s)) << log();

  nginx_->stop();
  ASSERT_TRUE(waitForLogCount("RTMP_SendPacket failed.", 1, 5s)) << log();
  ASSERT_TRUE(nginx_->start()) << nginx_->log();
  // The next frame after the failure schedules the attempt 5 seconds later.
  EXPECT_TRUE(waitForLogCount(connected, 2, 12s)) << log();

  PlayerReport report = playRtmp(nginx_->url("cam1"), 120);  // video waits for a key frame
  EXPECT_TRUE(report.increasing("video", 10)) << report.raw;
  EXPECT_TRUE(report.increasing("audio", 10)) << report.raw;
}

TEST_F(RelayEndToEnd, RelayResumesAfterTheSourceRestarts) {
  holdPusher("cam1");
  ASSERT_TRUE(waitForLogCount("Started playing session", 1, 10s)) << log();

  camera_.stop();
  std::string const connecting = "connecting to " + camera_.url("/aac");
  // Tried again every 5 seconds while the source is away.
  EXPECT_TRUE(waitForLogCount(connecting, 2, 12s)) << log();
  ASSERT_TRUE(camera_.start()) << camera_.log();
  EXPECT_TRUE(waitForLogCount("Started playing session", 2, 12s)) << log();

  PlayerReport report = playRtmp(nginx_->url("cam1"), 120);  // video waits for a key frame
  EXPECT_TRUE(report.increasing("video", 10)) << report.raw;
  EXPECT_TRUE(report.increasing("audio", 10)) << report.raw;
}

}  // namespace
