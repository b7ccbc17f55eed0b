// The four pusher commands on a registry whose pushers point at closed
// ports: which sequences leave the relay running, with how many viewers.
#include <gtest/gtest.h>

#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "rtmp/PusherCommands.h"
#include "rtmp/RtmpHost.h"
#include "rtmp/RtmpPusher.h"
#include "support/TestSupport.h"

namespace {

struct Step {
  char const* command;  // "play", "done", "stop", "notice"
  std::string clientid;
  std::string tcurl = "";
};

struct Case {
  char const* name;
  std::vector<Step> steps;
  bool running;
  unsigned viewers;
};

std::ostream& operator<<(std::ostream& os, Case const& c) { return os << c.name; }

class PusherCommandSequences : public ::testing::TestWithParam<Case> {};

TEST_P(PusherCommandSequences, LeaveTheRelayAsExpected) {
  std::string const closed = std::to_string(vtx::test::freePort());
  RtmpHost host;
  host.add("cam1", ("rtsp://127.0.0.1:" + closed + "/x").c_str(), ("rtmp://127.0.0.1:" + closed + "/live/cam1").c_str());
  for (Step const& step : GetParam().steps) {
    std::string const command = step.command;
    if (command == "play") PusherCommands::play(host, "cam1", step.tcurl, step.clientid);
    if (command == "done") PusherCommands::done(host, "cam1", step.clientid);
    if (command == "stop") PusherCommands::stop(host, "cam1");
    if (command == "notice") PusherCommands::notice(host, "update_publish", "cam1", step.clientid);
  }
  std::lock_guard<std::mutex> lock(host.mutex());
  RtmpPusher* pusher = host.get("cam1");
  ASSERT_NE(pusher, nullptr);
  EXPECT_EQ(pusher->isRunning(), GetParam().running);
  EXPECT_EQ(pusher->viewerCount(), GetParam().viewers);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PusherCommandSequences,
    ::testing::Values(
        Case{"PlayWithoutViewerRuns", {{"play", ""}}, true, 0},
        Case{"DoneWithAnyClientStopsAViewerlessRelay", {{"play", ""}, {"done", "whoever"}}, false, 0},
        Case{"TwoViewersOneLeaves", {{"play", "1", "t"}, {"play", "2", "t"}, {"done", "1"}}, true, 1},
        Case{"TwoViewersBothLeave", {{"play", "1", "t"}, {"play", "2", "t"}, {"done", "1"}, {"done", "2"}}, false, 0},
        Case{"SameViewerTwiceCountsOnce", {{"play", "1", "t"}, {"play", "1", "t"}, {"done", "1"}}, false, 0},
        Case{"DoneForAStrangerKeepsTheViewers", {{"play", "1", "t"}, {"done", "publisher"}}, true, 1},
        Case{"StopEmptiesTheTable", {{"play", "1", "t"}, {"play", "2", "t"}, {"stop", ""}}, false, 0},
        Case{"PlayAfterStopStartsAgainWithOnlyTheNewViewer",
             {{"play", "1", "t"}, {"stop", ""}, {"play", "2", "t"}},
             true,
             1},
        Case{"FreshNoticeDoesNotStop", {{"play", "1", "t"}, {"notice", "1"}}, true, 1},
        Case{"NoticeForAnIdlePusherOnlySetsTheTime", {{"notice", "1"}}, false, 0}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(PusherCommands, ChannelsWithoutPusherAreNotFoundOrIgnored) {
  RtmpHost host;
  host.add("plain", "rtsp://127.0.0.1:9/x", "");
  EXPECT_EQ(PusherCommands::play(host, "plain", "", "1"), PusherCommands::Result::PusherNotFound);
  EXPECT_EQ(PusherCommands::play(host, "none", "", "1"), PusherCommands::Result::PusherNotFound);
  PusherCommands::done(host, "none", "1");
  PusherCommands::stop(host, "none");
  PusherCommands::notice(host, "update_play", "none", "1");
  std::lock_guard<std::mutex> lock(host.mutex());
  EXPECT_EQ(host.get("plain"), nullptr);
}

TEST(PusherCommands, SavingAgainReplacesARunningPusherWithAnIdleOne) {
  std::string const closed = std::to_string(vtx::test::freePort());
  std::string const rtsp = "rtsp://127.0.0.1:" + closed + "/x";
  std::string const rtmp = "rtmp://127.0.0.1:" + closed + "/live/cam1";
  RtmpHost host;
  host.add("cam1", rtsp.c_str(), rtmp.c_str());
  PusherCommands::play(host, "cam1", "t", "1");
  host.add("cam1", rtsp.c_str(), rtmp.c_str());
  {
    std::lock_guard<std::mutex> lock(host.mutex());
    ASSERT_NE(host.get("cam1"), nullptr);
    EXPECT_FALSE(host.get("cam1")->isRunning());
    EXPECT_EQ(host.get("cam1")->viewerCount(), 0u);
  }
  PusherCommands::play(host, "cam1", "t", "1");
  host.remove("cam1");
  std::lock_guard<std::mutex> lock(host.mutex());
  EXPECT_EQ(host.get("cam1"), nullptr);
}

}  // namespace
