// Channels and RTSP credentials changed through the API take effect on the
// RTSP side at once: the test camera as source, ffprobe as viewer.
#include <gtest/gtest.h>

#include <thread>

#include "ApiHarness.h"
#include "MediaPeers.h"

namespace {

using namespace vtx::test;
using namespace std::chrono_literals;

class ApiEndToEnd : public ApiFixture {
 protected:
  void SetUp() override {
    if (!haveProgram("ffprobe")) GTEST_SKIP() << "ffprobe not installed";
    ApiFixture::SetUp();
    ASSERT_TRUE(camera.ready()) << readFile(dir.file("camera.log"));
  }
  std::string served(std::string const& name, std::string const& credentials = "") const {
    return "rtsp://" + credentials + "127.0.0.1:" + std::to_string(server.rtsp) + "/" + name;
  }
  std::string clientCount(std::string const& name) {
    auto counts = api.get("/api/monitor?rtsp_name=" + name).column("client_count");
    return counts.size() == 1 ? counts[0] : "none";
  }

  Camera camera{dir};
};

TEST_F(ApiEndToEnd, ChannelIsServedReplacedAndDeleted) {
  ASSERT_EQ(api.post("/api/save", "rtsp_name=cam1&rtsp_url=" + camera.url("/aac")).status, 200);
  ASSERT_TRUE(playsH264(served("cam1"))) << probe(served("cam1"));
  // Each probe is the last viewer leaving: the source side resets for a moment.
  EXPECT_TRUE(eventually([&] { return probe(served("cam1")).find("aac") != std::string::npos; }, 20s));

  Viewer viewer(dir, served("cam1"), "viewer");
  ASSERT_TRUE(eventually([&] { return viewer.packets() > 20; }, 20s)) << readFile(dir.file("viewer.log"));
  EXPECT_TRUE(eventually([&] { return clientCount("cam1") == "1"; }, 5s)) << api.get("/api/monitor").body;

  // A second save replaces the source; the viewer of the first one plays on.
  ASSERT_EQ(api.post("/api/save", "rtsp_name=cam1&rtsp_url=" + camera.url("/pcmu") +
                                      "&rtmp_url=rtmp://127.0.0.1:1/live/cam1")
                .status,
            200);
  int before = viewer.packets();
  std::this_thread::sleep_for(2s);
  EXPECT_TRUE(viewer.running());
  EXPECT_GT(viewer.packets(), before + 10);
  EXPECT_TRUE(eventually([&] { return probe(served("cam1")).find("pcm_mulaw") != std::string::npos; }, 20s));
  EXPECT_EQ(api.get("/api/monitor").column("rtsp_url"), std::vector<std::string>({camera.url("/pcmu")}));
  EXPECT_EQ(api.post("/api/rtmp/stop", "name=cam1").status, 200);

  // A delete cuts the viewer and leaves nothing behind.
  ASSERT_EQ(api.post("/api/delete", "rtsp_name=cam1").status, 200);
  EXPECT_TRUE(eventually([&] { return !viewer.running(); }, 10s));
  EXPECT_NE(probe(served("cam1")).find("404"), std::string::npos);
  EXPECT_EQ(dbRows(dbPath(), "select count(*) from [tbChannel]"), "0");
  ApiReply monitor = api.get("/api/monitor");
  EXPECT_EQ(monitor.json()["count"].asInt(), 0) << monitor.body;
  EXPECT_EQ(api.post("/api/rtmp/play", "name=cam1").status, 404);
}

TEST_F(ApiEndToEnd, CredentialsApplyToTheNextRequest) {
  ASSERT_EQ(api.post("/api/save", "rtsp_name=cam1&rtsp_url=" + camera.url("/aac")).status, 200);
  ASSERT_TRUE(playsH264(served("cam1")));

  ASSERT_EQ(api.post("/api/auth_save", "user=alice&pwd=s3cret").status, 200);
  EXPECT_NE(probe(served("cam1")).find("401 Unauthorized"), std::string::npos);
  EXPECT_NE(probe(served("cam1", "alice:s3cret@")).find("h264"), std::string::npos);
  EXPECT_NE(probe(served("cam1", "alice:wrong@")).find("401 Unauthorized"), std::string::npos);

  ASSERT_EQ(api.post("/api/auth_save", "user=alice&pwd=n3w").status, 200);
  EXPECT_NE(probe(served("cam1", "alice:s3cret@")).find("401 Unauthorized"), std::string::npos);
  EXPECT_NE(probe(served("cam1", "alice:n3w@")).find("h264"), std::string::npos);

  // No password is kept in the clear, in the database or beside it.
  for (char const* file : {"data.db", "data.db-journal", "data.db-wal"}) {
    std::string bytes = readFile(dir.file(file));
    EXPECT_EQ(bytes.find("s3cret"), std::string::npos) << file;
    EXPECT_EQ(bytes.find("n3w"), std::string::npos) << file;
  }

  ASSERT_EQ(api.post("/api/auth_delete", "user=alice").status, 200);
  EXPECT_TRUE(eventually([&] { return probe(served("cam1")).find("h264") != std::string::npos; }, 20s));
}

}  // namespace
