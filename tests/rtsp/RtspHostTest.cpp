// RtspHost's own contract: lifecycle, channel table, viewer counts, cutting
// viewers on remove, credentials, and a port that is taken.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "HostFixture.h"
#include "media/DigestAuth.h"

using namespace std::chrono_literals;
using vtx::test::HostFixture;
using vtx::test::TestViewer;

namespace {

constexpr char kTcp01[] = "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n";

// Before start(), add() is refused, and so is remove() of a name. Credentials already work because
// setAuth() writes straight into the store passed to the constructor, as the checks on
// `credentials` show.
TEST(RtspHost, ChannelTableAndLifecycle) {
  media::CredentialStore credentials;
  RtspHost host(vtx::test::freePort(), &credentials, 2048000);
  // Before start: nothing is published, credentials already work.
  EXPECT_EQ(host.add("cam", "rtsp://127.0.0.1:1/x", 0), 0);
  EXPECT_EQ(host.remove("cam"), 0);
  EXPECT_EQ(host.clients("cam"), 0);
  EXPECT_EQ(host.count(), 0u);
  // setAuth() returns 1 when it stores a record and 0 when either the name or the hash is null.
  // removeAuth() takes the record out again, so the store is empty by the last check of this
  // block.
  EXPECT_EQ(host.setAuth("alice", "0123456789abcdef0123456789abcdef"), 1);
  EXPECT_FALSE(credentials.empty());
  host.removeAuth("alice");
  EXPECT_EQ(host.setAuth("alice", nullptr), 0);
  EXPECT_EQ(host.setAuth(nullptr, "x"), 0);
  EXPECT_TRUE(credentials.empty());

  ASSERT_EQ(host.start(), 1);
  // A second start() on a running host returns 0 and leaves the first one running.
  EXPECT_EQ(host.start(), 0);  // already running
  EXPECT_EQ(host.add("cam", "rtsp://127.0.0.1:1/first", 0), 1);
  // Adding an existing name replaces the channel and still returns 1. "cam" stays one entry, and
  // channels() shows the second URL.
  EXPECT_EQ(host.add("cam", "rtsp://127.0.0.1:1/second", 1), 1);
  // Only 0 and 1 are accepted as the third argument in these checks; 2 and -1 are refused, as is a
  // null name.
  EXPECT_EQ(host.add("bad", "rtsp://127.0.0.1:1/x", 2), 0);
  EXPECT_EQ(host.add("bad", "rtsp://127.0.0.1:1/x", -1), 0);
  EXPECT_EQ(host.add(nullptr, "rtsp://127.0.0.1:1/x", 0), 0);
  EXPECT_EQ(host.add("other", "rtsp://127.0.0.1:1/other", 0), 1);
  EXPECT_EQ(host.count(), 2u);
  auto channels = host.channels();
  ASSERT_EQ(channels.size(), 2u);
  EXPECT_EQ(channels[0].name, "cam");
  EXPECT_EQ(channels[0].url, "rtsp://127.0.0.1:1/second");
  // While running, remove() returns 1 even for a name that was never added. Before start() the
  // same call returned 0, so the result follows the running state rather than whether the name
  // existed.
  EXPECT_EQ(host.remove("never-added"), 1);
  EXPECT_EQ(host.remove("other"), 1);
  EXPECT_EQ(host.count(), 1u);

  // stop() empties the channel table. add() is refused again until the next start(), which begins
  // with no channels.
  host.stop();
  EXPECT_EQ(host.count(), 0u);
  EXPECT_EQ(host.add("cam", "rtsp://127.0.0.1:1/x", 0), 0);
  ASSERT_EQ(host.start(), 1);  // a stopped host starts again, empty
  EXPECT_EQ(host.count(), 0u);
}

// Binding port 0 lets the kernel pick a free port, and getsockname reads it back. The listening
// socket then holds that port, so the host built on it cannot bind.
TEST(RtspHost, TakenPortIsReportedAndNothingRuns) {
  int blocker = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(blocker, 1), 0);
  socklen_t size = sizeof address;
  ::getsockname(blocker, reinterpret_cast<sockaddr*>(&address), &size);
  unsigned short port = ntohs(address.sin_port);

  media::CredentialStore credentials;
  RtspHost host(port, &credentials, 2048000);
  testing::internal::CaptureStderr();
  EXPECT_EQ(host.start(), 0);
  std::string log = testing::internal::GetCapturedStderr();
  // Only the start of the log line is fixed: the text, the port and ": ". Whatever follows is not
  // checked, except that the line ends with a newline.
  EXPECT_EQ(log.rfind("Unable to create a RTSP server with port number " + std::to_string(port) + ": ", 0), 0u) << log;
  EXPECT_EQ(log.back(), '\n');
  // A host whose start failed refuses add() as if it had never been started.
  EXPECT_EQ(host.add("cam", "rtsp://127.0.0.1:1/x", 0), 0);
  ::close(blocker);
  testing::internal::CaptureStderr();
  // Once the blocking socket is closed, start() succeeds on the same object. This shows the failed
  // start left no half-open state behind, and only the success line is printed.
  EXPECT_EQ(host.start(), 1);  // the failed start left it startable
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Create a RTSP server with port number " + std::to_string(port) + "\n");
}

// Three viewers on one channel: one sets up a track URL, one sets up the aggregate URL, and one
// only describes. After remove(), both viewers that did SETUP must see their connections closed,
// and a new DESCRIBE gets 404.
TEST(RtspHost, ClientsCountsTrackViewersAndRemoveCutsEveryViewer) {
  HostFixture f;
  f.host.add("cam", f.sourceUrl().c_str(), 0);
  // The one-track SDP lets SETUP on the aggregate URL "cam" succeed; with two tracks the server
  // answers 459.
  ASSERT_TRUE(f.answerDescribe(vtx::test::oneTrackSdp()));
  TestViewer byTrack(f.port), byAggregate(f.port), onlyDescribed(f.port);
  f.describeWhenReady(onlyDescribed, "cam");
  ASSERT_EQ(byTrack.request("SETUP", f.url("cam/track1"), kTcp01).status, 200);
  ASSERT_EQ(byAggregate.request("SETUP", f.url("cam"), kTcp01).status, 200);
  EXPECT_EQ(f.host.clients("cam"), 1);
  // The lookup is case-sensitive, and an unknown name counts 0 rather than failing.
  EXPECT_EQ(f.host.clients("CAM"), 0);  // the published name is looked up exactly
  EXPECT_EQ(f.host.clients("nope"), 0);

  EXPECT_EQ(f.host.remove("cam"), 1);
  EXPECT_TRUE(byTrack.waitForClose(1000ms));
  EXPECT_TRUE(byAggregate.waitForClose(1000ms));
  EXPECT_EQ(f.host.count(), 0u);
  EXPECT_EQ(f.host.clients("cam"), 0);
  TestViewer later(f.port);
  EXPECT_EQ(later.request("DESCRIBE", f.url("cam")).status, 404);
}

// Adding under the same name puts a new source in place. The early viewer keeps being answered by
// the old one, yet clients() counts only viewers of the current one. remove() still closes the
// early viewer's connection.
TEST(RtspHost, ViewersOfAReplacedChannelAreNotCountedButAreCutByRemove) {
  HostFixture f;
  f.host.add("cam", f.sourceUrl().c_str(), 1);
  ASSERT_TRUE(f.answerDescribe());
  TestViewer early(f.port);
  f.describeWhenReady(early, "cam");
  ASSERT_EQ(early.request("SETUP", f.url("cam/track1"), kTcp01).status, 200);
  EXPECT_EQ(f.host.clients("cam"), 1);

  vtx::test::FakeRtspPeer second;
  f.host.add("cam", second.url("/stream").c_str(), 1);
  EXPECT_EQ(f.host.clients("cam"), 0);
  EXPECT_EQ(f.host.count(), 1u);
  EXPECT_EQ(early.request("GET_PARAMETER", f.url("cam")).status, 200);  // still served by the first
  f.host.remove("cam");
  EXPECT_TRUE(early.waitForClose(1000ms));
}

// A connection that already got 200 is challenged on its very next request once a record exists.
// It gets through again as soon as the record is removed, with no reconnect.
TEST(RtspHost, CredentialsGuardTheNextRequestAndTheirRemovalOpensAccess) {
  HostFixture f;
  f.host.add("cam", f.sourceUrl().c_str(), 0);
  ASSERT_TRUE(f.answerDescribe());
  TestViewer viewer(f.port);
  EXPECT_EQ(f.describeWhenReady(viewer, "cam").status, 200);
  // The HA1 must be made with the store's own realm, or the stored record could never match a
  // viewer's digest.
  std::string ha1 = media::digestHa1("alice", media::CredentialStore::kRealm, "pw");
  ASSERT_EQ(f.host.setAuth("alice", ha1.c_str()), 1);
  auto challenge = viewer.request("DESCRIBE", f.url("cam"));
  EXPECT_EQ(challenge.status, 401);
  EXPECT_EQ(challenge.header("WWW-Authenticate").rfind("Digest realm=\"LIVE555 Streaming Media\", nonce=\"", 0), 0u);
  f.host.removeAuth("alice");
  EXPECT_EQ(viewer.request("DESCRIBE", f.url("cam")).status, 200);
}

}  // namespace
