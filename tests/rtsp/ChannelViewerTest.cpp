// The whole server between real peers: GStreamer's RTSP server as camera
// (tests/peers/camera.py), ffprobe and ffmpeg as viewers, channels and
// credentials stored in data.db before start.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <thread>

#include "HostFixture.h"
#include "TestViewer.h"
#include "media/CredentialStore.h"
#include "media/DigestAuth.h"
#include "store/DbHelper.h"
#include "support/TestSupport.h"

using namespace std::chrono_literals;
using vtx::test::ChildProcess;
using vtx::test::countOf;
using vtx::test::eventually;
using vtx::test::TempDir;

namespace {

// exitCode stays -1 unless the child ended on its own within the timeout and exited normally.
// output holds the whole log either way.
struct Outcome {
  bool exited = false;
  int exitCode = -1;
  std::string output;
};

// Runs a program to its end (killed after `timeout`).
Outcome run(std::vector<std::string> argv, TempDir const& dir, std::string const& logName,
            std::chrono::milliseconds timeout = 30000ms) {
  // The child starts in the constructor. stop() is called in both cases, and its status is read
  // only when the child had already ended on its own.
  ChildProcess child(std::move(argv), dir.path(), dir.file(logName));
  Outcome outcome;
  outcome.exited = eventually([&] { return !child.running(); }, timeout);
  int status = child.stop();
  if (outcome.exited && WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
  outcome.output = child.log();
  return outcome;
}

// Connections established to the port, as ss sees them.
int connectionsTo(unsigned short port) {
  // -H drops ss's header line, so each output line is one established connection to that
  // destination port. -1 means the command could not be started.
  std::string command = "ss -Htn state established '( dport = :" + std::to_string(port) + " )'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return -1;
  int lines = 0;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe.get())) ++lines;
  return lines;
}

// collector goes into channelAdd's last argument. The tests pass 1 where they expect every source
// track set up for any viewer.
struct Channel {
  std::string name;
  std::string mount;
  int collector;
};

// Each test gets its own folder and three free ports. The tests call startCamera, store and
// startServer in that order, so the channel URLs point at a running camera and data.db holds its
// rows before the server is launched.
class ServedCamera : public testing::Test {
 protected:
  void SetUp() override {
    if (!vtx::test::haveProgram("ffprobe") || !vtx::test::haveProgram("ffmpeg")) GTEST_SKIP() << "no ffmpeg";
  }

  void startCamera() {
    std::vector<std::string> argv = {"/usr/bin/python3", vtx::test::sourceDir() + "/tests/peers/camera.py",
                                     "--port", std::to_string(cameraPort), "--mount", "/aac=h264+aac",
                                     "--mount", "/pcmu=h264+pcmu"};
    camera = std::make_unique<ChildProcess>(argv, dir.path(), dir.file("camera.log"));
    // A failed ASSERT in a void helper only returns from the helper, so the calling test goes on
    // unless it checks for a fatal failure.
    ASSERT_TRUE(camera->waitForLog("camera ready", 20000ms)) << camera->log();
  }

  void store(std::vector<Channel> const& channels, std::string const& user = "", std::string const& password = "") {
    DbHelper db;
    // The database is expected to open with result 1, and each channel URL is the camera's port
    // plus the mount, e.g. /aac.
    ASSERT_EQ(db.open(dir.file("data.db").c_str()), 1);
    for (auto const& channel : channels) {
      std::string url = "rtsp://127.0.0.1:" + std::to_string(cameraPort) + channel.mount;
      ASSERT_EQ(db.channelAdd(channel.name.c_str(), url.c_str(), "", channel.collector), 1);
    }
    if (!user.empty()) {
      // Only the digest HA1 over user, the store's realm and the password is stored, not the
      // password itself.
      std::string ha1 = media::digestHa1(user, media::CredentialStore::kRealm, password);
      ASSERT_EQ(db.addAuth(user.c_str(), ha1.c_str()), 1);
    }
  }

  void startServer() {
    vtx::test::writeFile(dir.file("vtx.conf"), "{\"http\":" + std::to_string(httpPort) + ",\"rtsp\":" +
                                                   std::to_string(rtspPort) + ",\"report_host\":\"\"}");
    server = std::make_unique<ChildProcess>(std::vector<std::string>{vtx::test::binaryDir() + "/vantorix"},
                                            dir.path(), dir.file("server.log"));
    ASSERT_TRUE(server->waitForLog("Starting web server", 10000ms)) << server->log();
  }

  // Until the proxy has described its source, the stream offers nothing.
  bool served(std::string const& stream) {
    vtx::test::TestViewer viewer(rtspPort);
    // A fresh DESCRIBE goes out on each attempt from the same TestViewer object until one gets 200
    // or 10 s pass.
    return eventually([&] { return viewer.request("DESCRIBE", url(stream)).status == 200; }, 10000ms);
  }

  std::string url(std::string const& path, std::string const& credentials = "") const {
    return "rtsp://" + credentials + "127.0.0.1:" + std::to_string(rtspPort) + "/" + path;
  }

  // "h264,aac" for what ffprobe finds in the stream.
  std::string probe(std::string const& streamUrl, std::vector<std::string> options = {}) {
    std::vector<std::string> argv = {"ffprobe", "-v", "error"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"-show_entries", "stream=codec_name", "-of", "csv=p=0", streamUrl});
    Outcome outcome = run(argv, dir, "ffprobe.log");
    std::string codecs;
    // Codecs are listed in the fixed order h264, aac, pcm_mulaw, whatever order ffprobe printed
    // them in, so pcm_mulaw and h264 give "h264,pcm_mulaw". A nonzero or missing exit code turns
    // the result into "failed: " plus the output, which never equals a codec list.
    for (auto const& line : {std::string("h264"), std::string("aac"), std::string("pcm_mulaw")})
      if (outcome.output.find(line + "\n") != std::string::npos) codecs += (codecs.empty() ? "" : ",") + line;
    return outcome.exitCode == 0 ? codecs : "failed: " + outcome.output;
  }

  TempDir dir;
  unsigned short cameraPort = vtx::test::freePort();
  unsigned short rtspPort = vtx::test::freePort();
  unsigned short httpPort = vtx::test::freePort();
  std::unique_ptr<ChildProcess> camera;
  std::unique_ptr<ChildProcess> server;
};

TEST_F(ServedCamera, StoredChannelsPlayOverTcpAndUdpWithTheSourceCodecs) {
  startCamera();
  store({{"cam1", "/aac", 0}, {"cam2", "/pcmu", 1}});
  startServer();
  ASSERT_TRUE(served("cam1") && served("cam2"));
  // Each channel is probed over both transports, and the viewer must see the source's own codecs
  // either way.
  for (char const* transport : {"tcp", "udp"}) {
    EXPECT_EQ(probe(url("cam1"), {"-rtsp_transport", transport}), "h264,aac") << transport;
    EXPECT_EQ(probe(url("cam2"), {"-rtsp_transport", transport}), "h264,pcm_mulaw") << transport;
  }
}

TEST_F(ServedCamera, TwoViewersShareOneSourceConnection) {
  startCamera();
  store({{"cam1", "/aac", 0}});
  startServer();
  ASSERT_TRUE(served("cam1"));
  auto viewer = [&](std::string const& name) {
    return std::make_unique<ChildProcess>(
        std::vector<std::string>{"ffmpeg", "-v", "error", "-rtsp_transport", "tcp", "-i", url("cam1"), "-t", "6",
                                 "-f", "null", "-"},
        dir.path(), dir.file(name));
  };
  auto first = viewer("first.log");
  auto second = viewer("second.log");
  std::this_thread::sleep_for(3000ms);
  EXPECT_TRUE(first->running() && second->running());
  // Three seconds in, both viewers still play while ss sees one established connection to the
  // camera. The two SETUPs checked later are that one source session's two tracks.
  EXPECT_EQ(connectionsTo(cameraPort), 1);
  EXPECT_TRUE(eventually([&] { return !first->running() && !second->running(); }, 20000ms));
  EXPECT_EQ(WEXITSTATUS(first->stop()), 0) << first->log();
  EXPECT_EQ(WEXITSTATUS(second->stop()), 0) << second->log();
  EXPECT_EQ(countOf(server->log(), "Sending request: SETUP "), 2u);
}

TEST_F(ServedCamera, CollectorSetsUpEveryTrackForAVideoViewerAndStartsOverAfterIt) {
  startCamera();
  store({{"cam2", "/pcmu", 1}});
  startServer();
  std::string source = "rtsp://127.0.0.1:" + std::to_string(cameraPort) + "/pcmu";
  vtx::test::TestViewer describer(rtspPort);
  vtx::test::TestViewer::Response describe;
  // The assignment inside the lambda keeps the last response so its body can be checked. Until a
  // viewer sets up a track, the server has sent no SETUP to the source.
  ASSERT_TRUE(eventually([&] { return (describe = describer.request("DESCRIBE", url("cam2"))).status == 200; },
                         10000ms));
  EXPECT_EQ(countOf(describe.body, "m=video"), 1u);
  EXPECT_EQ(countOf(describe.body, "m=audio"), 1u);
  EXPECT_EQ(countOf(server->log(), "Sending request: SETUP "), 0u);

  // A video-only viewer still makes the collector set up both stream=0 and stream=1 at the source
  // and send a single PLAY.
  EXPECT_EQ(probe(url("cam2"), {"-allowed_media_types", "video"}), "h264");
  std::string log = server->log();
  EXPECT_EQ(countOf(log, "Sending request: SETUP " + source + "/stream=0 "), 1u) << log;
  EXPECT_EQ(countOf(log, "Sending request: SETUP " + source + "/stream=1 "), 1u);
  EXPECT_EQ(countOf(log, "Sending request: PLAY "), 1u);
  // The viewer gone: the source is paused, reset and described afresh.
  EXPECT_TRUE(server->waitForLog("ProxyRTSPClient2[" + source + "]::doReset\n", 5000ms));
  EXPECT_TRUE(eventually([&] { return countOf(server->log(), "Sending request: DESCRIBE ") == 2; }, 5000ms));
  EXPECT_EQ(countOf(server->log(), "Sending request: PAUSE " + source + "/ "), 1u);
}

TEST_F(ServedCamera, StoppedSourceDropsTheViewerAndTheChannelComesBack) {
  startCamera();
  store({{"cam1", "/aac", 0}});
  startServer();
  ASSERT_TRUE(served("cam1"));
  ChildProcess viewer({"ffmpeg", "-v", "error", "-rtsp_transport", "tcp", "-i", url("cam1"), "-t", "60", "-f",
                       "null", "-"},
                      dir.path(), dir.file("viewer.log"));
  // Waiting for the first PLAY and one more second makes media flow before the camera is stopped.
  ASSERT_TRUE(eventually([&] { return countOf(server->log(), "Sending request: PLAY ") == 1; }, 15000ms));
  std::this_thread::sleep_for(1000ms);
  camera->stop();
  EXPECT_TRUE(eventually([&] { return !viewer.running(); }, 15000ms)) << "the viewer was not dropped";
  // The camera restarts on the same port. The channel must play again with no server restart, and
  // probe is retried for up to 20 s.
  startCamera();
  EXPECT_TRUE(eventually([&] { return probe(url("cam1")) == "h264,aac"; }, 20000ms));
}

TEST_F(ServedCamera, StoredCredentialGuardsEveryStream) {
  startCamera();
  store({{"cam1", "/aac", 0}}, "alice", "s3cret");
  startServer();
  vtx::test::TestViewer viewer(rtspPort);
  auto challenge = viewer.request("DESCRIBE", url("cam1"));
  EXPECT_EQ(challenge.status, 401);
  // rfind at position 0 tests for a prefix: the challenge must begin with the Digest realm and a
  // nonce.
  EXPECT_EQ(challenge.header("WWW-Authenticate").rfind("Digest realm=\"LIVE555 Streaming Media\", nonce=", 0), 0u);
  EXPECT_TRUE(eventually([&] { return probe(url("cam1", "alice:s3cret@")) == "h264,aac"; }, 15000ms));
  // A wrong password must not yield the codec list. A failure string or any other result passes.
  EXPECT_NE(probe(url("cam1", "alice:wrong@")), "h264,aac");
}

TEST_F(ServedCamera, TakenRtspPortIsReportedAndNoHttpServerStarts) {
  // A listener on INADDR_ANY at rtspPort makes the server's own RTSP bind fail. The socket is
  // closed only after the checks.
  int blocker = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(rtspPort);
  ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(blocker, 1), 0);
  vtx::test::writeFile(dir.file("vtx.conf"), "{\"http\":" + std::to_string(httpPort) + ",\"rtsp\":" +
                                                 std::to_string(rtspPort) + ",\"report_host\":\"\"}");
  ChildProcess process({vtx::test::binaryDir() + "/vantorix"}, dir.path(), dir.file("server.log"));
  EXPECT_TRUE(process.waitForLog("Unable to create a RTSP server with port number " + std::to_string(rtspPort) + ": ",
                                 10000ms))
      << process.log();
  std::this_thread::sleep_for(500ms);
  // Half a second after the error, no web server start is logged, and httpPort still refuses
  // connections for 200 ms.
  EXPECT_EQ(process.log().find("Starting web server"), std::string::npos);
  EXPECT_FALSE(vtx::test::waitForPort(httpPort, 200ms));
  ::close(blocker);
}

}  // namespace
