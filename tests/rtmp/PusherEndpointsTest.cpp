// The four notification endpoints over a real socket against the whole
// server: statuses, messages, value limits, body-only variables, and the
// caller check.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "RelayServer.h"

namespace {

using vtx::test::ApiReply;
using vtx::test::callApi;
using vtx::test::RelayServer;

std::string const kName100(100, 'n');
std::string const kClient100(100, 'c');
std::string const kTcurl254 = "rtmp://127.0.0.1/live/" + std::string(254 - 22, 't');
std::string const kTcurl255 = kTcurl254 + "t";

struct Case {
  char const* name;
  std::string target;
  std::string body;
  int status;
  std::string message;
};

std::ostream& operator<<(std::ostream& os, Case const& c) { return os << c.name; }

std::string statusLine(int status) {
  switch (status) {
    case 200: return "HTTP/1.1 200 OK";
    case 400: return "HTTP/1.1 400 Bad Request";
    case 403: return "HTTP/1.1 403 Forbidden";
    default: return "HTTP/1.1 404 NOT FOUND";
  }
}

// Unreachable peers on both sides: a started pusher only keeps retrying.
std::vector<vtx::test::ChannelRow> channels() {
  return {{"cam1", "rtsp://127.0.0.1:9/none", "rtmp://127.0.0.1:9/live/cam1"},
          {"plain", "rtsp://127.0.0.1:9/none", ""}};
}

class PusherEndpoints : public ::testing::TestWithParam<Case> {
 protected:
  static void SetUpTestSuite() {
    server_ = new RelayServer(channels());
    ASSERT_TRUE(server_->start()) << server_->log();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static RelayServer* server_;
};

RelayServer* PusherEndpoints::server_ = nullptr;

TEST_P(PusherEndpoints, AnswerAsSpecified) {
  Case const& c = GetParam();
  ASSERT_NE(server_, nullptr);
  ApiReply reply = callApi(server_->httpPort(), c.target, c.body);
  EXPECT_EQ(reply.statusLine, statusLine(c.status)) << server_->log();
  EXPECT_EQ(reply.message, c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PusherEndpoints,
    ::testing::Values(
        Case{"PlayWithoutName", "/api/rtmp/play", "tcurl=rtmp://x/live&clientid=1", 400, "[name] not allow empty"},
        Case{"PlayEmptyName", "/api/rtmp/play", "name=&clientid=1", 400, "[name] not allow empty"},
        Case{"PlayTcurlWithoutClient", "/api/rtmp/play", "name=cam1&tcurl=rtmp://x/live", 400,
             "[clientid] not allow empty"},
        Case{"PlayLongestTcurlWithoutClient", "/api/rtmp/play", "name=cam1&tcurl=" + kTcurl254, 400,
             "[clientid] not allow empty"},
        Case{"PlayTooLongTcurlCountsAsAbsent", "/api/rtmp/play", "name=cam1&tcurl=" + kTcurl255, 200, "ok"},
        Case{"PlayTooLongClientCountsAsAbsent", "/api/rtmp/play", "name=cam1&tcurl=t&clientid=" + kClient100, 400,
             "[clientid] not allow empty"},
        Case{"PlayUnknownChannel", "/api/rtmp/play", "name=nochannel&clientid=1", 404, "pusher not found"},
        Case{"PlayChannelWithoutRtmpUrl", "/api/rtmp/play", "name=plain&clientid=1", 404, "pusher not found"},
        Case{"PlayNamesAreCaseSensitive", "/api/rtmp/play", "name=CAM1&clientid=1", 404, "pusher not found"},
        Case{"PlayWithoutTcurlOrClient", "/api/rtmp/play", "name=cam1", 200, "ok"},
        Case{"PlayNginxNotification", "/api/rtmp/play",
             "app=live&flashver=LNX%209,0,124,2&swfurl=&tcurl=rtmp://127.0.0.1:1935/live&pageurl=&addr=127.0.0.1"
             "&clientid=7&call=play&name=cam1&start=4294965296&duration=0&reset=0",
             200, "ok"},
        Case{"PlayVariableNamesIgnoreCase", "/api/rtmp/play", "NAME=cam1&ClientId=8", 200, "ok"},
        Case{"PlayName100CountsAsAbsent", "/api/rtmp/play", "name=" + kName100 + "&clientid=1", 400,
             "[name] not allow empty"},
        Case{"PlayQueryStringIsNotRead", "/api/rtmp/play?name=cam1&clientid=1", "", 400, "[name] not allow empty"},
        Case{"DoneWithoutClient", "/api/rtmp/done", "name=cam1", 400, "[name] and [clientid] not allow empty"},
        Case{"DoneWithoutName", "/api/rtmp/done", "clientid=1", 400, "[name] and [clientid] not allow empty"},
        Case{"DoneName100CountsAsAbsent", "/api/rtmp/done", "name=" + kName100 + "&clientid=1", 400,
             "[name] and [clientid] not allow empty"},
        Case{"DoneQueryStringIsNotRead", "/api/rtmp/done?name=cam1&clientid=1", "", 400,
             "[name] and [clientid] not allow empty"},
        Case{"DoneUnknownChannel", "/api/rtmp/done", "name=nochannel&clientid=1", 200, "ok"},
        Case{"DoneChannelWithoutRtmpUrl", "/api/rtmp/done", "name=plain&clientid=1", 200, "ok"},
        Case{"StopWithoutName", "/api/rtmp/stop", "clientid=1", 400, "[name] not allow empty"},
        Case{"StopQueryStringIsNotRead", "/api/rtmp/stop?name=cam1", "", 400, "[name] not allow empty"},
        Case{"StopOneCharacterName", "/api/rtmp/stop", "name=x", 200, "ok"},
        Case{"StopAcceptsName100", "/api/rtmp/stop", "name=" + kName100, 200, "ok"},
        Case{"StopName101CountsAsAbsent", "/api/rtmp/stop", "name=" + kName100 + "n", 400, "[name] not allow empty"},
        Case{"StopRunningPusher", "/api/rtmp/stop", "name=cam1", 200, "ok"},
        Case{"NoticeWithoutCall", "/api/rtmp/notice", "name=cam1&clientid=1", 400,
             "[call],[name],[clientid] not allow empty"},
        Case{"NoticeWithoutClient", "/api/rtmp/notice", "call=update_play&name=cam1", 400,
             "[call],[name],[clientid] not allow empty"},
        Case{"NoticeName100CountsAsAbsent", "/api/rtmp/notice", "call=update_play&clientid=1&name=" + kName100, 400,
             "[call],[name],[clientid] not allow empty"},
        Case{"NoticeQueryStringIsNotRead", "/api/rtmp/notice?call=update_play&name=cam1&clientid=1", "", 400,
             "[call],[name],[clientid] not allow empty"},
        Case{"NoticeUpdatePlay", "/api/rtmp/notice", "call=update_play&name=cam1&clientid=1", 200, "ok"},
        Case{"NoticeOtherCallUnknownChannel", "/api/rtmp/notice", "call=x&name=nochannel&clientid=1", 200, "ok"}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(PusherEndpointsCallerCheck, RefusedCallerGets403AndNothingHappens) {
  RelayServer server(channels(), "\"notify_allow\": [\"192.0.2.0/24\", \"2001:db8::/32\"]");
  ASSERT_TRUE(server.start()) << server.log();
  for (char const* path : {"/api/rtmp/play", "/api/rtmp/done", "/api/rtmp/stop", "/api/rtmp/notice"}) {
    ApiReply reply = callApi(server.httpPort(), path, "call=update_play&name=cam1&clientid=1&tcurl=t");
    EXPECT_EQ(reply.statusLine, "HTTP/1.1 403 Forbidden") << path;
    EXPECT_EQ(reply.headers,
              "content-type:application/json; charset=utf-8\r\nTransfer-Encoding: chunked\r\n"
              "Access-Control-Allow-Origin:*\r\nConnection:close\r\n\r\n")
        << path;
    EXPECT_EQ(reply.message, "forbidden") << path;
    EXPECT_TRUE(server.process().waitForLog(std::string("refused ") + path + " from 127.0.0.1", std::chrono::seconds(2)))
        << server.log();
  }
  // The refused play started nothing: no pusher ever tried to connect.
  EXPECT_EQ(server.log().find("connecting to"), std::string::npos) << server.log();
  // Other routes are not affected by the list.
  EXPECT_EQ(callApi(server.httpPort(), "/api/version", "").statusLine, "HTTP/1.1 200 OK");
}

TEST(PusherEndpointsCallerCheck, BadListEntriesAreReportedAtStart) {
  RelayServer server(channels(), "\"notify_allow\": [\"127.0.0.1\", \"not-an-address\"]");
  ASSERT_TRUE(server.start()) << server.log();
  EXPECT_NE(server.log().find("\"notify_allow\": \"not-an-address\" is not an address or CIDR block, ignored"),
            std::string::npos)
      << server.log();
  EXPECT_EQ(callApi(server.httpPort(), "/api/rtmp/stop", "name=cam1").statusLine, "HTTP/1.1 200 OK");
}

}  // namespace
