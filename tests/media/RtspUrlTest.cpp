// rtsp:// URLs: credentials, hosts, ports, and the path split a server uses.
#include <gtest/gtest.h>

#include "media/RtspUrl.h"

using namespace media;

namespace {

TEST(RtspUrl, Forms) {
  struct Case {
    char const* text;
    bool ok;
    char const* user;
    char const* password;
    char const* host;
    unsigned port;
    char const* path;
    char const* clean;  // withoutCredentials()
  } cases[] = {
      {"rtsp://cam.local/live", true, "", "", "cam.local", 554, "/live", "rtsp://cam.local/live"},
      {"rtsp://admin:s%40cr%3At@10.0.0.5:8554/Streaming/Channels/101?transport=tcp", true, "admin", "s@cr:t",
       "10.0.0.5", 8554, "/Streaming/Channels/101?transport=tcp", "rtsp://10.0.0.5:8554/Streaming/Channels/101?transport=tcp"},
      {"RTSP://user@host", true, "user", "", "host", 554, "", "rtsp://host"},
      {"rtsp://u:p@ss@host/x", true, "u", "p@ss", "host", 554, "/x", "rtsp://host/x"},
      {"rtsp://[::1]:8554/s", true, "", "", "::1", 8554, "/s", "rtsp://[::1]:8554/s"},
      {"rtsp://u:p@[fe80::1]/s", true, "u", "p", "fe80::1", 554, "/s", "rtsp://[fe80::1]/s"},
      {"http://host/x", false, "", "", "", 0, "", ""},
      {"rtsp://", false, "", "", "", 0, "", ""},
      {"rtsp:///path", false, "", "", "", 0, "", ""},
      {"rtsp://host:0/x", false, "", "", "", 0, "", ""},
      {"rtsp://host:65536/x", false, "", "", "", 0, "", ""},
      {"rtsp://host:/x", false, "", "", "", 0, "", ""},
      {"rtsp://host:12ab/x", false, "", "", "", 0, "", ""},
      {"rtsp://[::1/x", false, "", "", "", 0, "", ""},
      {"rtsp://[host]/x", false, "", "", "", 0, "", ""},
      {"rtsp://user:pw@/x", false, "", "", "", 0, "", ""},
      {"rtsp://host/a b", false, "", "", "", 0, "", ""},
  };
  for (auto const& c : cases) {
    auto url = RtspUrl::parse(c.text);
    ASSERT_EQ(url.has_value(), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(url->user, c.user) << c.text;
    EXPECT_EQ(url->password, c.password) << c.text;
    EXPECT_EQ(url->host, c.host) << c.text;
    EXPECT_EQ(url->port, c.port) << c.text;
    EXPECT_EQ(url->path, c.path) << c.text;
    EXPECT_EQ(url->withoutCredentials(), c.clean) << c.text;
    EXPECT_EQ(url->hasCredentials, *c.user != 0) << c.text;
  }
}

TEST(RtspUrl, SuffixSplitAtLastSlash) {
  struct Case {
    char const* uri;
    char const* pre;
    char const* suffix;
  } cases[] = {
      {"rtsp://h:8554/cam1/track1", "cam1", "track1"},
      {"rtsp://h/cam1", "", "cam1"},
      {"rtsp://h/a/b/track2", "a/b", "track2"},
      {"rtsp://h/cam1/", "cam1", ""},
      {"rtsp://h", "", ""},
      {"/cam1/track1", "cam1", "track1"},
      {"*", "", ""},
  };
  for (auto const& c : cases) {
    auto split = splitUrlSuffixes(c.uri);
    EXPECT_EQ(split.preSuffix, c.pre) << c.uri;
    EXPECT_EQ(split.suffix, c.suffix) << c.uri;
  }
}

TEST(RtspUrl, PercentDecodeLeavesBrokenEscapesAlone) {
  EXPECT_EQ(percentDecode("a%20b%2"), "a b%2");
  EXPECT_EQ(percentDecode("%zz%41"), "%zzA");
}

}  // namespace
