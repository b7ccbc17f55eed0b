// Session descriptions: tracks, codec facts, format parameters, control
// URL resolution and the SDP we serve.
#include <gtest/gtest.h>

#include "media/Sdp.h"
#include "media/SdpWriter.h"

using namespace media;

namespace {

// What a GStreamer RTSP server sends for H.264 + AAC.
constexpr char kCameraSdp[] =
    "v=0\r\n"
    "o=- 1188340656180883 1 IN IP4 127.0.0.1\r\n"
    "s=Session streamed with GStreamer\r\n"
    "i=rtsp-server\r\n"
    "t=0 0\r\n"
    "a=tool:GStreamer\r\n"
    "a=type:broadcast\r\n"
    "a=range:npt=now-\r\n"
    "a=control:rtsp://127.0.0.1:8554/test\r\n"
    "m=video 0 RTP/AVP 96\r\n"
    "c=IN IP4 0.0.0.0\r\n"
    "b=AS:2000\r\n"
    "a=rtpmap:96 H264/90000\r\n"
    "a=framerate:30\r\n"
    "a=fmtp:96 packetization-mode=1;sprop-parameter-sets=Z2QAFKzZQUH7ARAAAAMAEAAAAwPA8UKZYA==,aOvjyyLA;"
    "profile-level-id=640014\r\n"
    "a=control:rtsp://127.0.0.1:8554/test/stream=0\r\n"
    "m=audio 0 RTP/AVP 97\r\n"
    "c=IN IP4 0.0.0.0\r\n"
    "a=rtpmap:97 mpeg4-generic/44100/2\r\n"
    "a=fmtp:97 streamtype=5;profile-level-id=2;mode=AAC-hbr;config=1210;SizeLength=13;IndexLength=3;"
    "indexdeltalength=3\r\n"
    "a=control:stream=1\r\n";

TEST(Sdp, CameraTracks) {
  auto sdp = parseSdp(kCameraSdp, "rtsp://127.0.0.1:8554/test/");
  ASSERT_TRUE(sdp);
  ASSERT_EQ(sdp->tracks.size(), 2u);
  auto const& video = sdp->tracks[0];
  EXPECT_EQ(video.medium, "video");
  EXPECT_EQ(video.codecName, "H264");
  EXPECT_EQ(video.payloadType, 96);
  EXPECT_EQ(video.clockRate, 90000u);
  EXPECT_EQ(video.bandwidthKbps, 2000u);
  EXPECT_EQ(video.fmtpValue("PACKETIZATION-MODE"), "1");
  EXPECT_EQ(video.fmtpValue("sprop-parameter-sets"), "Z2QAFKzZQUH7ARAAAAMAEAAAAwPA8UKZYA==,aOvjyyLA");
  EXPECT_EQ(video.controlUrl, "rtsp://127.0.0.1:8554/test/stream=0");
  EXPECT_EQ(video.otherAttributes, std::vector<std::string>{"framerate:30"});

  auto const& audio = sdp->tracks[1];
  EXPECT_EQ(audio.codecName, "MPEG4-GENERIC");
  EXPECT_EQ(audio.clockRate, 44100u);
  EXPECT_EQ(audio.channels, 2u);
  EXPECT_EQ(audio.fmtpValue("config"), "1210");
  EXPECT_EQ(audio.fmtpValue("sizelength"), "13");
  EXPECT_EQ(audio.fmtpValue("indexLength"), "3");
  EXPECT_EQ(audio.fmtpValue("IndexDeltaLength"), "3");
  EXPECT_EQ(audio.fmtpValue("mode"), "AAC-hbr");
  EXPECT_EQ(audio.fmtpValue("absent"), "");
  // Relative control under an absolute session control.
  EXPECT_EQ(audio.controlUrl, "rtsp://127.0.0.1:8554/test/stream=1");

  EXPECT_EQ(sdp->controlUrl, "rtsp://127.0.0.1:8554/test");
  EXPECT_EQ(sdp->name, "Session streamed with GStreamer");
  EXPECT_EQ(sdp->duration(), 0);
}

TEST(Sdp, StaticPayloadTypesNeedNoRtpmap) {
  auto sdp = parseSdp("v=0\nm=audio 0 RTP/AVP 0\nm=audio 0 RTP/AVP 8\nm=video 0 RTP/AVP 26\n", "rtsp://h/s");
  ASSERT_TRUE(sdp);
  ASSERT_EQ(sdp->tracks.size(), 3u);
  EXPECT_EQ(sdp->tracks[0].codecName, "PCMU");
  EXPECT_EQ(sdp->tracks[0].clockRate, 8000u);
  EXPECT_EQ(sdp->tracks[1].codecName, "PCMA");
  EXPECT_EQ(sdp->tracks[2].codecName, "JPEG");
  EXPECT_EQ(sdp->tracks[2].controlUrl, "rtsp://h/s");
}

TEST(Sdp, ControlResolution) {
  struct Case {
    char const* name;
    char const* base;
    char const* sessionControl;  // nullptr: no line
    char const* trackControl;
    char const* expectedSession;
    char const* expectedTrack;
  } cases[] = {
      {"relative_to_base_with_slash", "rtsp://h/s/", "*", "trackID=1", "rtsp://h/s/", "rtsp://h/s/trackID=1"},
      {"relative_to_base_without_slash", "rtsp://h/s", "*", "trackID=1", "rtsp://h/s", "rtsp://h/s/trackID=1"},
      {"no_session_control", "rtsp://h/s", nullptr, "track2", "rtsp://h/s", "rtsp://h/s/track2"},
      {"absolute_track", "rtsp://h/s/", "*", "rtsp://other:1/x/t", "rtsp://h/s/", "rtsp://other:1/x/t"},
      {"absolute_session_wins", "rtsp://h/s/", "rtsp://h:2/agg", "t1", "rtsp://h:2/agg", "rtsp://h:2/agg/t1"},
      {"star_track_is_aggregate", "rtsp://h/s/", "*", "*", "rtsp://h/s/", "rtsp://h/s/"},
      {"slash_track_no_double_slash", "rtsp://h/s/", "*", "/t1", "rtsp://h/s/", "rtsp://h/s/t1"},
  };
  for (auto const& c : cases) {
    std::string text = "v=0\r\n";
    if (c.sessionControl) text += std::string("a=control:") + c.sessionControl + "\r\n";
    text += std::string("m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:") + c.trackControl + "\r\n";
    auto sdp = parseSdp(text, c.base);
    ASSERT_TRUE(sdp) << c.name;
    EXPECT_EQ(sdp->controlUrl, c.expectedSession) << c.name;
    EXPECT_EQ(sdp->tracks[0].controlUrl, c.expectedTrack) << c.name;
  }
}

TEST(Sdp, RangesGiveDurationAndAbsoluteTimes) {
  auto recorded = parseSdp("v=0\na=range:npt=0-10\nm=video 0 RTP/AVP 96\n", "rtsp://h/s");
  ASSERT_TRUE(recorded);
  EXPECT_DOUBLE_EQ(recorded->duration(), 10.0);
  auto perTrack = parseSdp("v=0\nm=video 0 RTP/AVP 96\na=range:npt=0-7.5\nm=audio 0 RTP/AVP 0\na=range:npt=0-9\n",
                           "rtsp://h/s");
  ASSERT_TRUE(perTrack);
  EXPECT_DOUBLE_EQ(perTrack->duration(), 9.0);
  auto absolute = parseSdp("v=0\na=range:clock=20240101T100000Z-20240101T110000Z\nm=video 0 RTP/AVP 96\n", "rtsp://h/s");
  ASSERT_TRUE(absolute);
  EXPECT_EQ(absolute->absoluteStartTime(), "20240101T100000Z");
  EXPECT_EQ(absolute->absoluteEndTime(), "20240101T110000Z");
  EXPECT_EQ(absolute->duration(), 0);
}

TEST(Sdp, MalformedInput) {
  EXPECT_FALSE(parseSdp("", "rtsp://h/s"));
  EXPECT_FALSE(parseSdp("m=video 0 RTP/AVP 96\n", "rtsp://h/s")) << "no v= line";
  EXPECT_FALSE(parseSdp("v=0\nm=video\n", "rtsp://h/s"));
  EXPECT_FALSE(parseSdp("v=0\nm=video x RTP/AVP 96\n", "rtsp://h/s"));
  // Junk lines, unknown rtpmaps and half attributes are skipped.
  auto sdp = parseSdp(
      "v=0\ngarbage\nm=audio 0 RTP/AVP 97\na=rtpmap:98 L16/8000\na=rtpmap:97\na=fmtp:x\na=rtpmap:97 OPUS/abc\n"
      "b=XX:5\nb=AS:notnumber\na=range:npt=garbage\nm=application 0 RTP/AVP 107\n"
      "a=rtpmap:107 vnd.onvif.metadata/90000\n",
      "rtsp://h/s");
  ASSERT_TRUE(sdp);
  ASSERT_EQ(sdp->tracks.size(), 2u);
  EXPECT_EQ(sdp->tracks[0].codecName, "OPUS");
  EXPECT_EQ(sdp->tracks[0].clockRate, 0u);
  EXPECT_FALSE(sdp->tracks[0].range);
  EXPECT_EQ(sdp->tracks[1].codecName, "VND.ONVIF.METADATA");
}

TEST(SdpWriter, ServedSessionKeepsMediaAndUsesOurControls) {
  auto source = parseSdp(kCameraSdp, "rtsp://127.0.0.1:8554/test/");
  ASSERT_TRUE(source);
  ServedSessionInfo info;
  info.streamName = "cam1";
  info.sessionId = 42;
  std::string served = buildServedSdp(*source, source->tracks, info);
  EXPECT_NE(served.find("o=- 42 1 IN IP4 0.0.0.0\r\n"), std::string::npos);
  EXPECT_NE(served.find("s=cam1\r\n"), std::string::npos);
  EXPECT_NE(served.find("a=range:npt=now-\r\n"), std::string::npos);

  auto reparsed = parseSdp(served, "rtsp://server:554/cam1/");
  ASSERT_TRUE(reparsed);
  ASSERT_EQ(reparsed->tracks.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    auto const& a = source->tracks[i];
    auto const& b = reparsed->tracks[i];
    EXPECT_EQ(b.medium, a.medium);
    EXPECT_EQ(b.codecName, a.codecName);
    EXPECT_EQ(b.clockRate, a.clockRate);
    EXPECT_EQ(b.channels, a.channels);
    EXPECT_EQ(b.payloadType, a.payloadType);
    EXPECT_EQ(b.fmtp, a.fmtp);
    EXPECT_EQ(b.bandwidthKbps, a.bandwidthKbps);
    EXPECT_EQ(b.otherAttributes, a.otherAttributes);
    EXPECT_EQ(b.controlUrl, "rtsp://server:554/cam1/" + servedTrackControl(i + 1));
  }
  EXPECT_EQ(reparsed->controlUrl, "rtsp://server:554/cam1/");
}

}  // namespace
