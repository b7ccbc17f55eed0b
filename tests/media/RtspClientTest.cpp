// The RTSP client core against a scripted fake server on loopback.
#include <gtest/gtest.h>

#include <cerrno>
#include <mutex>
#include <thread>

#include "media/DigestAuth.h"
#include "media/net/RtspClient.h"
#include "support/FakeRtspPeer.h"
#include "support/TestSupport.h"

using namespace media;
using namespace std::chrono_literals;
using vtx::test::FakeRtspPeer;
using vtx::test::eventually;

namespace {

struct Result {
  std::string tag;
  int code;
  std::string text;
};

struct ClientTest : testing::Test {
  EventLoop loop;
  std::atomic<char> watch{0};
  std::thread thread;
  FakeRtspPeer peer;
  std::unique_ptr<RtspClient> client;
  std::mutex mutex;
  std::vector<Result> results;
  std::vector<std::string> events;  // "hook" and "result:<tag>" in order
  std::atomic<int> disconnects{0};

  void SetUp() override {
    thread = std::thread([this] { loop.run(watch); });
    ASSERT_TRUE(eventually([&] { return loop.running(); }, 2000ms));
  }
  void TearDown() override {
    loop.call([this] { client.reset(); });
    watch = 1;
    thread.join();
  }

  void makeClient(std::string const& url, RtspClient::Settings settings = {}) {
    loop.call([&] {
      client = std::make_unique<RtspClient>(loop, url, settings);
      client->setDisconnectHook([this] {
        std::lock_guard<std::mutex> lock(mutex);
        ++disconnects;
        events.push_back("hook");
      });
    });
  }

  RtspClient::ResponseHandler record(std::string tag) {
    return [this, tag](int code, std::string const& text) {
      std::lock_guard<std::mutex> lock(mutex);
      results.push_back({tag, code, text});
      events.push_back("result:" + tag);
    };
  }

  // The n-th result (0-based), waiting for it.
  Result result(std::size_t n) {
    bool arrived = eventually([&] {
      std::lock_guard<std::mutex> lock(mutex);
      return results.size() > n;
    }, 5000ms);
    std::lock_guard<std::mutex> lock(mutex);
    if (!arrived) return {"(none)", 999999, ""};
    return results[n];
  }
  std::size_t resultCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return results.size();
  }
  std::vector<std::string> eventLog() {
    std::lock_guard<std::mutex> lock(mutex);
    return events;
  }
};

TEST_F(ClientTest, DescribeSetupPlayAndInterleavedMediaBothWays) {
  RtspClient::Settings settings;
  settings.applicationName = "RelayTest";
  makeClient(peer.url("/live"), settings);
  loop.call([&] { client->sendDescribe(record("describe")); });

  ASSERT_TRUE(peer.accept());
  auto describe = peer.expect("DESCRIBE");
  ASSERT_TRUE(describe) << peer.failure();
  EXPECT_EQ(describe->uri, peer.url("/live"));
  EXPECT_EQ(describe->header("Accept"), "application/sdp");
  EXPECT_EQ(describe->header("User-Agent"), "RelayTest (vtx-media)");
  EXPECT_NE(describe->raw.find("\r\nCSeq: "), std::string::npos) << "CSeq spelled as cameras expect";
  peer.reply(*describe, 200, "Content-Base: " + peer.url("/live/") + "\r\nContent-Type: application/sdp\r\n",
             vtx::test::fakeSdp());
  auto described = result(0);
  ASSERT_EQ(described.code, 0);

  std::optional<SdpSession> sdp;
  loop.call([&] { sdp = parseSdp(described.text, client->contentBase()); });
  ASSERT_TRUE(sdp);
  ASSERT_EQ(sdp->tracks.size(), 2u);

  std::vector<ChannelPair> channels;
  auto onSetup = [&](int code, std::string const&, ChannelPair pair) {
    EXPECT_EQ(code, 0);
    channels.push_back(pair);
  };
  loop.call([&] { client->sendSetup(sdp->tracks[0], onSetup); });
  auto setup1 = peer.expect("SETUP");
  ASSERT_TRUE(setup1) << peer.failure();
  EXPECT_EQ(setup1->uri, peer.url("/live/track1"));
  EXPECT_EQ(setup1->header("Transport"), "RTP/AVP/TCP;unicast;interleaved=0-1");
  EXPECT_EQ(setup1->header("Session"), "");
  peer.reply(*setup1, 200, "Session: 5A3F;timeout=20\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n");

  ASSERT_TRUE(eventually([&] { return loop.call([&] { return channels.size(); }) == 1; }, 5000ms));
  loop.call([&] { client->sendSetup(sdp->tracks[1], onSetup); });
  auto setup2 = peer.expect("SETUP");
  ASSERT_TRUE(setup2) << peer.failure();
  EXPECT_EQ(setup2->header("Session"), "5A3F");
  EXPECT_EQ(setup2->header("Transport"), "RTP/AVP/TCP;unicast;interleaved=2-3");
  // The server may pick other channels; the client reports what it chose.
  peer.reply(*setup2, 200, "Session: 5A3F\r\nTransport: RTP/AVP/TCP;unicast;interleaved=4-5\r\n");
  ASSERT_TRUE(eventually([&] { return loop.call([&] { return channels.size(); }) == 2; }, 5000ms));
  loop.call([&] {
    EXPECT_EQ(channels[0], (ChannelPair{0, 1}));
    EXPECT_EQ(channels[1], (ChannelPair{4, 5}));
    EXPECT_EQ(client->sessionTimeout(), 20u);
  });

  std::vector<std::pair<int, std::string>> media;
  loop.call([&] {
    for (std::uint8_t ch : {0, 1, 4, 5})
      client->setChannelHandler(ch, [&media, ch](std::uint8_t const* data, std::size_t size) {
        media.emplace_back(ch, std::string(reinterpret_cast<char const*>(data), size));
      });
    client->sendPlay(sdp->controlUrl, RangeHeader::nptFrom(0), record("play"));
  });
  auto play = peer.expect("PLAY");
  ASSERT_TRUE(play) << peer.failure();
  EXPECT_EQ(play->uri, peer.url("/live/"));
  EXPECT_EQ(play->header("Range"), "npt=0.000-");
  EXPECT_EQ(play->header("Session"), "5A3F");
  peer.reply(*play, 200, "Session: 5A3F\r\nRTP-Info: url=" + peer.url("/live/track1") + ";seq=1;rtptime=2\r\n");
  peer.sendInterleaved(0, "rtp-video");
  peer.sendInterleaved(9, "unknown channel");
  peer.sendInterleaved(5, "rtcp-audio");
  EXPECT_EQ(result(1).code, 0);
  ASSERT_TRUE(eventually([&] { return loop.call([&] { return media.size(); }) == 2; }, 5000ms));
  loop.call([&] {
    EXPECT_EQ(media[0], (std::pair<int, std::string>{0, "rtp-video"}));
    EXPECT_EQ(media[1], (std::pair<int, std::string>{5, "rtcp-audio"}));
    ASSERT_TRUE(client->rtpInfo());
    EXPECT_EQ(client->rtpInfo()->entries[0].seq, 1);
    std::string report = "receiver-report";
    EXPECT_TRUE(client->sendInterleaved(1, reinterpret_cast<std::uint8_t const*>(report.data()), report.size()));
  });

  // Keep-alive requests carry the session.
  loop.call([&] { client->sendGetParameter(sdp->controlUrl, "", record("keepalive")); });
  auto keepAlive = peer.expect("GET_PARAMETER");
  ASSERT_TRUE(keepAlive) << peer.failure();
  EXPECT_EQ(keepAlive->header("Session"), "5A3F");
  ASSERT_EQ(peer.framesFromClient().size(), 1u);
  EXPECT_EQ(peer.framesFromClient()[0], (std::pair<std::uint8_t, std::string>{1, "receiver-report"}));
  EXPECT_EQ(disconnects, 0);
}

TEST_F(ClientTest, ResponsesMatchByCseqOrInOrderWithoutIt) {
  makeClient(peer.url());
  loop.call([&] {
    client->sendOptions(record("options"));
    client->sendGetParameter(peer.url(), "", record("get1"));
    client->sendGetParameter(peer.url(), "", record("get2"));
  });
  ASSERT_TRUE(peer.accept());
  auto options = peer.expect("OPTIONS");
  auto get1 = peer.expect("GET_PARAMETER");
  auto get2 = peer.expect("GET_PARAMETER");
  ASSERT_TRUE(options && get1 && get2) << peer.failure();
  // Out of order with CSeq, then one without CSeq: it answers the oldest.
  peer.reply(*get2, 200, "", "second");
  peer.send("RTSP/1.0 200 OK\r\nPublic: OPTIONS, DESCRIBE, GET_PARAMETER\r\n\r\n");
  peer.reply(*get1, 451);
  EXPECT_EQ(result(0).tag, "get2");
  EXPECT_EQ(result(0).text, "second");
  EXPECT_EQ(result(1).tag, "options");
  EXPECT_EQ(result(1).text, "OPTIONS, DESCRIBE, GET_PARAMETER");
  EXPECT_EQ(result(2).tag, "get1");
  EXPECT_EQ(result(2).code, 451);
  // A response for no pending request is ignored.
  peer.send("RTSP/1.0 200 OK\r\nCSeq: 77\r\n\r\n");
  loop.call([&] { client->sendOptions(record("options2")); });
  auto again = peer.expect("OPTIONS");
  ASSERT_TRUE(again) << peer.failure();
  peer.reply(*again, 200);
  EXPECT_EQ(result(3).tag, "options2");
  EXPECT_EQ(resultCount(), 4u);
}

TEST_F(ClientTest, DigestRetriedOnceWithUrlCredentials) {
  makeClient("rtsp://alice:s%3Acret@127.0.0.1:" + std::to_string(peer.port()) + "/cam");
  loop.call([&] { client->sendDescribe(record("describe")); });
  ASSERT_TRUE(peer.accept());
  auto first = peer.expect("DESCRIBE");
  ASSERT_TRUE(first) << peer.failure();
  EXPECT_EQ(first->uri, peer.url("/cam")) << "no credentials in the request URL";
  EXPECT_EQ(first->header("Authorization"), "");
  std::string nonce = makeNonce();
  peer.reply(*first, 401, "WWW-Authenticate: " + digestChallenge("LIVE555 Streaming Media", nonce) + "\r\n");

  auto second = peer.expect("DESCRIBE");
  ASSERT_TRUE(second) << peer.failure();
  CredentialStore store;
  store.addUserRecord("alice", digestHa1("alice", "LIVE555 Streaming Media", "s:cret"));
  EXPECT_TRUE(verifyDigestAuthorization(second->header("Authorization"), "DESCRIBE", "LIVE555 Streaming Media",
                                        nonce, store));
  EXPECT_NE(second->header("CSeq"), first->header("CSeq"));
  // Refused again: reported, no third attempt.
  peer.reply(*second, 401, "WWW-Authenticate: " + digestChallenge("LIVE555 Streaming Media", nonce) + "\r\n");
  EXPECT_EQ(result(0).code, 401);
  EXPECT_EQ(result(0).text, "401 Unauthorized");

  // Later requests carry credentials from the start; stale=true earns a retry.
  loop.call([&] { client->sendOptions(record("options")); });
  auto options = peer.expect("OPTIONS");
  ASSERT_TRUE(options) << peer.failure();
  EXPECT_NE(options->header("Authorization"), "");
  std::string fresh = makeNonce();
  peer.reply(*options, 401, "WWW-Authenticate: " + digestChallenge("LIVE555 Streaming Media", fresh, true) + "\r\n");
  auto retried = peer.expect("OPTIONS");
  ASSERT_TRUE(retried) << peer.failure();
  EXPECT_TRUE(verifyDigestAuthorization(retried->header("Authorization"), "OPTIONS", "LIVE555 Streaming Media",
                                        fresh, store));
  peer.reply(*retried, 200);
  EXPECT_EQ(result(1).code, 0);
}

TEST_F(ClientTest, UnauthorizedWithoutCredentialsGoesToTheHandler) {
  makeClient(peer.url());
  loop.call([&] { client->sendDescribe(record("describe")); });
  ASSERT_TRUE(peer.accept());
  auto describe = peer.expect("DESCRIBE");
  ASSERT_TRUE(describe) << peer.failure();
  peer.reply(*describe, 401, "WWW-Authenticate: Digest realm=\"r\", nonce=\"n\"\r\n");
  EXPECT_EQ(result(0).code, 401);
}

TEST_F(ClientTest, BasicCredentialsAreNeverTraced) {
  RtspClient::Settings settings;
  settings.verbosity = 1;
  makeClient("rtsp://bob:hunter2@127.0.0.1:" + std::to_string(peer.port()) + "/cam", settings);
  testing::internal::CaptureStderr();
  loop.call([&] { client->sendDescribe(record("describe")); });
  ASSERT_TRUE(peer.accept());
  auto first = peer.expect("DESCRIBE");
  ASSERT_TRUE(first) << peer.failure();
  peer.reply(*first, 401, "WWW-Authenticate: Basic realm=\"cam\"\r\n");
  auto second = peer.expect("DESCRIBE");
  ASSERT_TRUE(second) << peer.failure();
  EXPECT_EQ(second->header("Authorization"), "Basic Ym9iOmh1bnRlcjI=");
  peer.reply(*second, 200, "", vtx::test::fakeSdp());
  EXPECT_EQ(result(0).code, 0);
  std::string traced = testing::internal::GetCapturedStderr();
  EXPECT_NE(traced.find("Sending request: DESCRIBE " + peer.url("/cam")), std::string::npos);
  EXPECT_NE(traced.find("Received a complete DESCRIBE response:"), std::string::npos);
  EXPECT_EQ(traced.find("hunter2"), std::string::npos);
  EXPECT_EQ(traced.find("Ym9iOmh1bnRlcjI="), std::string::npos);
}

TEST_F(ClientTest, RedirectResetsTheConnectionAndTheRequestContinues) {
  FakeRtspPeer target;
  makeClient(peer.url("/old"));
  loop.call([&] { client->sendDescribe(record("describe")); });
  ASSERT_TRUE(peer.accept());
  auto describe = peer.expect("DESCRIBE");
  ASSERT_TRUE(describe) << peer.failure();
  peer.reply(*describe, 301, "Location: " + target.url("/new") + "\r\n");
  ASSERT_TRUE(target.accept());
  auto redirected = target.expect("DESCRIBE");
  ASSERT_TRUE(redirected) << target.failure();
  EXPECT_EQ(redirected->uri, target.url("/new"));
  target.reply(*redirected, 200, "", vtx::test::fakeSdp());
  EXPECT_EQ(result(0).code, 0);
  EXPECT_EQ(eventLog(), (std::vector<std::string>{"hook", "result:describe"}));
  loop.call([&] {
    EXPECT_EQ(client->url(), target.url("/new"));
    EXPECT_EQ(client->contentBase(), target.url("/new"));
  });
  EXPECT_TRUE(peer.waitForClientClose());
}

TEST_F(ClientTest, ConnectionCloseResetsBeforeTheHandlerAndNextRequestReconnects) {
  makeClient(peer.url());
  loop.call([&] {
    client->setOpen(true);
    client->sendOptions(record("options"));
  });
  ASSERT_TRUE(peer.accept());
  auto options = peer.expect("OPTIONS");
  ASSERT_TRUE(options) << peer.failure();
  peer.reply(*options, 200, "Connection: close\r\n");
  EXPECT_EQ(result(0).code, 0);
  EXPECT_EQ(eventLog(), (std::vector<std::string>{"hook", "result:options"}));
  loop.call([&] { EXPECT_FALSE(client->isOpen()); });
  EXPECT_TRUE(peer.waitForClientClose());

  loop.call([&] { client->sendOptions(record("again")); });
  ASSERT_TRUE(peer.accept());
  auto again = peer.expect("OPTIONS");
  ASSERT_TRUE(again) << peer.failure();
  peer.reply(*again, 200);
  EXPECT_EQ(result(1).code, 0);
}

TEST_F(ClientTest, AnswersRequestsTheServerSends) {
  makeClient(peer.url());
  loop.call([&] { client->sendOptions(record("options")); });
  ASSERT_TRUE(peer.accept());
  auto options = peer.expect("OPTIONS");
  ASSERT_TRUE(options) << peer.failure();
  peer.send("OPTIONS * RTSP/1.0\r\nCSeq: 71\r\n\r\n");
  auto answer = peer.expectResponse();
  ASSERT_TRUE(answer) << peer.failure();
  EXPECT_EQ(answer->uri, "200");
  EXPECT_EQ(answer->header("CSeq"), "71");
  peer.send("GET_PARAMETER rtsp://x/ RTSP/1.0\r\nCSeq: 72\r\nSession: 9\r\n\r\n");
  answer = peer.expectResponse();
  ASSERT_TRUE(answer) << peer.failure();
  EXPECT_EQ(answer->uri, "200");
  EXPECT_EQ(answer->header("Session"), "9");
  peer.send("ANNOUNCE rtsp://x/ RTSP/1.0\r\nCSeq: 73\r\n\r\n");
  answer = peer.expectResponse();
  ASSERT_TRUE(answer) << peer.failure();
  EXPECT_EQ(answer->uri, "501");
  peer.reply(*options, 200);
  EXPECT_EQ(result(0).code, 0);
}

TEST_F(ClientTest, RefusedConnectionRunsTheHookThenFailsTheRequest) {
  unsigned short closedPort = vtx::test::freePort();
  makeClient("rtsp://127.0.0.1:" + std::to_string(closedPort) + "/x");
  loop.call([&] {
    client->setOpen(true);
    EXPECT_NE(client->sendDescribe(record("describe")), 0u);
  });
  EXPECT_EQ(result(0).code, -ECONNREFUSED);
  EXPECT_EQ(eventLog(), (std::vector<std::string>{"hook", "result:describe"}));
  loop.call([&] { EXPECT_FALSE(client->isOpen()); });
}

TEST_F(ClientTest, PeerClosingMidStreamRunsTheHookAndFailsWaitingRequests) {
  makeClient(peer.url());
  int packets = 0;
  loop.call([&] {
    client->setChannelHandler(0, [&](std::uint8_t const*, std::size_t) { ++packets; });
    client->sendOptions(record("options"));
  });
  ASSERT_TRUE(peer.accept());
  auto options = peer.expect("OPTIONS");
  ASSERT_TRUE(options) << peer.failure();
  peer.reply(*options, 200);
  EXPECT_EQ(result(0).code, 0);
  loop.call([&] { client->sendGetParameter(peer.url(), "", record("pending")); });
  ASSERT_TRUE(peer.expect("GET_PARAMETER")) << peer.failure();
  for (int i = 0; i < 5; ++i) peer.sendInterleaved(0, std::string(1000, 'x'));
  peer.send(std::string("$\x00\x03\xe8", 4) + "truncated");  // frame cut by the close
  peer.close();
  EXPECT_EQ(result(1).code, -ECONNRESET);
  EXPECT_EQ(eventLog(), (std::vector<std::string>{"result:options", "hook", "result:pending"}));
  loop.call([&] { EXPECT_EQ(packets, 5); });
}

TEST_F(ClientTest, GarbageFromTheServerIsAReset) {
  makeClient(peer.url());
  loop.call([&] { client->sendOptions(record("options")); });
  ASSERT_TRUE(peer.accept());
  ASSERT_TRUE(peer.expect("OPTIONS")) << peer.failure();
  peer.send(std::string("\x80\x01garbage\r\n\r\n", 11));
  EXPECT_EQ(result(0).code, -EPROTO);
  EXPECT_EQ(disconnects, 1);
  EXPECT_TRUE(peer.waitForClientClose());
}

TEST_F(ClientTest, UnparsableUrlIsReportedInsideTheCall) {
  makeClient("http://not-rtsp/x");
  loop.call([&] { EXPECT_EQ(client->sendDescribe(record("describe")), 0u); });
  EXPECT_EQ(resultCount(), 1u);
  EXPECT_EQ(result(0).code, -EINVAL);
  EXPECT_EQ(eventLog(), (std::vector<std::string>{"hook", "result:describe"}));
}

TEST_F(ClientTest, UnresolvableNameFailsWithHostUnreachable) {
  makeClient("rtsp://no-such-host.invalid/x");
  loop.call([&] { client->sendDescribe(record("describe")); });
  EXPECT_EQ(result(0).code, -EHOSTUNREACH);
  EXPECT_EQ(disconnects, 1);
}

TEST_F(ClientTest, ResetRunsTheHookEvenWithoutAConnectionAndDropsRequestsSilently) {
  makeClient(peer.url());
  loop.call([&] { client->reset(); });
  EXPECT_EQ(disconnects, 1);
  loop.call([&] { client->sendOptions(record("dropped")); });
  ASSERT_TRUE(peer.accept());
  ASSERT_TRUE(peer.expect("OPTIONS")) << peer.failure();
  loop.call([&] { client->reset(); });
  EXPECT_EQ(disconnects, 2);
  EXPECT_TRUE(peer.waitForClientClose());
  EXPECT_EQ(resultCount(), 0u);
}

TEST_F(ClientTest, DestroyedClientRunsNoCallbackAndFlushesItsLastRequest) {
  makeClient(peer.url());
  loop.call([&] { client->sendOptions(record("options")); });
  ASSERT_TRUE(peer.accept());
  auto options = peer.expect("OPTIONS");
  ASSERT_TRUE(options) << peer.failure();
  peer.reply(*options, 200);
  EXPECT_EQ(result(0).code, 0);
  loop.call([&] {
    client->sendTeardown(peer.url(), record("teardown"));
    client.reset();
  });
  EXPECT_TRUE(peer.expect("TEARDOWN")) << peer.failure();
  EXPECT_TRUE(peer.waitForClientClose());
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(resultCount(), 1u);
  EXPECT_EQ(disconnects, 0);
}

TEST_F(ClientTest, OwnerMayDestroyTheClientFromTheHook) {
  makeClient(peer.url());
  loop.call([&] {
    client->setDisconnectHook([this] {
      ++disconnects;
      client.reset();
    });
    client->sendOptions(record("first"));
    client->sendOptions(record("second"));
  });
  ASSERT_TRUE(peer.accept());
  ASSERT_TRUE(peer.expect("OPTIONS")) << peer.failure();
  peer.close();
  EXPECT_TRUE(eventually([&] { return disconnects == 1; }, 5000ms));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(resultCount(), 0u);
}

}  // namespace
