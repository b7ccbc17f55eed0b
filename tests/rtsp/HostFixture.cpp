/*
 * Scripts the fake source's side of the proxy exchanges and supplies the SDP bodies it serves. A
 * test adds a channel to the host, then calls answerDescribe, one answerSetup per source track,
 * and answerPlay, in the order the proxy sends those requests. Each step gives false or an empty
 * URI when its expected request does not arrive.
 */
#include "HostFixture.h"

#include "media/TransportHeader.h"

namespace vtx::test {

// Track controls are relative, so the proxy resolves them against the Content-Base that
// answerDescribe sends: track1 becomes <source>/stream/track1.
std::string twoTrackSdp() {
  return "v=0\r\n"
         "o=- 1 1 IN IP4 127.0.0.1\r\n"
         "s=camera\r\n"
         "t=0 0\r\n"
         "a=control:*\r\n"
         "m=video 0 RTP/AVP 96\r\n"
         "a=rtpmap:96 H264/90000\r\n"
         "a=fmtp:96 packetization-mode=1\r\n"
         "a=control:track1\r\n"
         "m=audio 0 RTP/AVP 0\r\n"
         "a=rtpmap:0 PCMU/8000\r\n"
         "a=control:track2\r\n";
}

std::string oneTrackSdp() {
  return "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=camera\r\nt=0 0\r\na=control:*\r\n"
         "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:track1\r\n";
}

bool HostFixture::answerDescribe(std::string const& sdp) {
  if (!source.accept()) return false;
  auto describe = source.expect("DESCRIBE");
  if (!describe) return false;
  // The Content-Base ends in '/', and the tests expect exactly that URL on aggregate PAUSE and
  // TEARDOWN.
  source.reply(*describe, 200, "Content-Base: " + source.url("/stream/") + "\r\nContent-Type: application/sdp\r\n",
               sdp);
  return true;
}

std::string HostFixture::answerSetup(std::string const& sessionHeader) {
  auto setup = source.expect("SETUP");
  if (!setup) return {};
  auto asked = media::TransportHeader::parse(setup->header("Transport"));
  // When Transport is unparsable or not interleaved, the reply confirms a default ChannelPair.
  // sessionHeader may carry a timeout, e.g. "src1;timeout=2".
  media::ChannelPair channels = asked && asked->interleaved ? *asked->interleaved : media::ChannelPair{};
  source.reply(*setup, 200,
               "Transport: RTP/AVP/TCP;unicast;interleaved=" + std::to_string(channels.rtp) + "-" +
                   std::to_string(channels.rtcp) + "\r\nSession: " + sessionHeader + "\r\n");
  return setup->uri;
}

bool HostFixture::answerPlay() {
  auto play = source.expect("PLAY");
  if (!play) return false;
  // PLAY always answers with session src1, whatever answerSetup was given.
  source.reply(*play, 200, "Session: src1\r\n");
  return true;
}

TestViewer::Response HostFixture::describeWhenReady(TestViewer& viewer, std::string const& stream) {
  TestViewer::Response response;
  // Retries DESCRIBE for up to 5 s and returns the last response even when none got 200, so
  // callers must check its status.
  eventually([&] {
    response = viewer.request("DESCRIBE", url(stream));
    return response.status == 200;
  }, std::chrono::milliseconds(5000));
  return response;
}

std::size_t countOf(std::string const& text, std::string const& what) {
  std::size_t count = 0;
  // Counts non-overlapping matches: "m=" in twoTrackSdp gives 2.
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
  return count;
}

}  // namespace vtx::test
