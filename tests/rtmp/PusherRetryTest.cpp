// A running pusher whose peers are unreachable keeps trying the source
// every 5 seconds, whether the failure shows at once (a URL that does not
// parse) or after the connection attempt (refused); the RTMP side is tried
// again only when frames arrive. No line shows the source's password.
#include <gtest/gtest.h>

#include <string>

#include "RelayServer.h"
#include "RtmpPeers.h"

namespace {

using namespace std::chrono_literals;
using vtx::test::callApi;
using vtx::test::eventually;
using vtx::test::occurrences;

TEST(PusherRetry, UnreachableSourceIsTriedEveryFiveSecondsUntilStopped) {
  std::string const closed = std::to_string(vtx::test::freePort());
  std::string const rtmp = "rtmp://127.0.0.1:" + closed + "/live/";
  vtx::test::RelayServer server({{"refused", "rtsp://viewer:secret-word@127.0.0.1:" + closed + "/x", rtmp + "a"},
                                 {"broken", "rtsp://[broken/x", rtmp + "b"}});
  ASSERT_TRUE(server.start()) << server.log();
  auto const started = std::chrono::steady_clock::now();
  for (char const* name : {"refused", "broken"})
    ASSERT_EQ(callApi(server.httpPort(), "/api/rtmp/play", std::string("name=") + name).message, "ok");

  std::string const refused = "connecting to rtsp://127.0.0.1:" + closed + "/x ...";
  std::string const broken = "connecting to rtsp://[broken/x ...";
  EXPECT_TRUE(eventually(
      [&] { return occurrences(server.log(), refused) >= 3 && occurrences(server.log(), broken) >= 3; }, 14s))
      << server.log();
  EXPECT_GE(std::chrono::steady_clock::now() - started, 9s) << "attempts 5 seconds apart";

  std::string const log = server.log();
  EXPECT_EQ(occurrences(log, "connect to " + rtmp + "a failed."), 1u) << "no frames, no RTMP retry";
  EXPECT_EQ(log.find("secret-word"), std::string::npos) << log;

  for (char const* name : {"refused", "broken"})
    EXPECT_EQ(callApi(server.httpPort(), "/api/rtmp/stop", std::string("name=") + name).message, "ok");
}

}  // namespace
