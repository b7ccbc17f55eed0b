// Everything the API stores is back after the process is killed and
// started again.
#include <gtest/gtest.h>

#include <set>

#include "ApiHarness.h"
#include "MediaPeers.h"

namespace {

using namespace vtx::test;

// Rows become "name url" strings in a set, so the comparison after restart ignores walk order.
std::set<std::string> monitorRows(ApiClient const& api) {
  Json::Value data = api.get("/api/monitor").json()["data"];
  std::set<std::string> rows;
  for (auto const& row : data) rows.insert(row["rtsp_name"].asString() + " " + row["rtsp_url"].asString());
  return rows;
}

class ApiRestart : public ApiFixture {};

// Three channels are saved but the monitor shows two: the one with collector 7 is stored and not
// served.
TEST_F(ApiRestart, StateSurvivesAKill) {
  if (!haveProgram("ffprobe")) GTEST_SKIP() << "ffprobe not installed";
  Camera camera(dir);
  ASSERT_TRUE(camera.ready());
  ASSERT_EQ(api.post("/api/save", "rtsp_name=cam1&rtsp_url=" + camera.url("/aac")).status, 200);
  ASSERT_EQ(api.post("/api/save", "rtsp_name=cam2&rtsp_url=" + camera.url("/pcmu") +
                                      "&rtmp_url=rtmp://127.0.0.1:1/live/cam2&collector=1")
                .status,
            200);
  ASSERT_EQ(api.post("/api/save", "rtsp_name=kept&rtsp_url=rtsp://other/x&collector=7").status, 200);
  ASSERT_EQ(api.post("/api/user_save", "user=bob&pwd=b0bpass").status, 200);
  ASSERT_EQ(api.post("/api/auth_save", "user=alice&pwd=s3cret").status, 200);
  ASSERT_EQ(api.post("/api/auth_save", "user=carl&pwd=c4rl").status, 200);

  // The listings are kept as raw bodies and compared byte for byte after restart, so row order and
  // formatting must come back unchanged.
  std::string channels = api.get("/api/search").body;
  std::string users = api.get("/api/user_search").body;
  std::string credentials = api.get("/api/auth_search").body;
  auto servedBefore = monitorRows(api);
  EXPECT_EQ(servedBefore.size(), 2u);

  // SIGKILL gives the server no shutdown step, so only what it had already written to data.db can
  // return.
  server.kill();
  ASSERT_TRUE(server.start()) << server.log();
  // The client still holds the old cookie, which the new process rejects with 401.
  EXPECT_EQ(api.get("/api/search").status, 401);  // sessions do not survive
  ASSERT_TRUE(api.login());
  EXPECT_EQ(api.get("/api/search").body, channels);
  EXPECT_EQ(api.get("/api/user_search").body, users);
  EXPECT_EQ(api.get("/api/auth_search").body, credentials);
  EXPECT_EQ(monitorRows(api), servedBefore);
  // Playing and stopping the relay after restart shows the stored rtmp_url was loaded back into
  // the relay registry.
  EXPECT_EQ(api.post("/api/rtmp/play", "name=cam2").status, 200);
  EXPECT_EQ(api.post("/api/rtmp/stop", "name=cam2").status, 200);

  // A user saved through user_save can still log in with the same password.
  ApiClient bob(server.http);
  EXPECT_TRUE(bob.login("bob", "b0bpass"));
  std::string const rtsp = "127.0.0.1:" + std::to_string(server.rtsp) + "/cam1";
  EXPECT_TRUE(playsH264("rtsp://alice:s3cret@" + rtsp));
  EXPECT_TRUE(playsH264("rtsp://carl:c4rl@" + rtsp));
  // Without credentials the RTSP side answers 401, so the saved credential list was reloaded too.
  EXPECT_NE(probe("rtsp://" + rtsp).find("401 Unauthorized"), std::string::npos);
}

}  // namespace
