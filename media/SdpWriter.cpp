/*
 * Writes the SDP that the server offers for a re-served session, with CRLF line endings: a fixed
 * session header filled from info, an aggregate control of "*", a range line, then one media
 * section per track. The source session contributes only its range. Each track's own attributes
 * are copied, but its control is replaced with servedTrackControl's 1-based name.
 */
#include "media/SdpWriter.h"

#include "media/TextUtil.h"

namespace media {

namespace {

std::string rangeLine(SdpSession const& source) {
  if (source.range) return "a=range:" + source.range->serialise() + "\r\n";
  return "a=range:npt=0-\r\n";
}

std::string mediaSection(SdpTrack const& track, std::size_t index) {
  std::string pt = std::to_string(track.payloadType < 0 ? 96 : track.payloadType);
  std::string out = "m=" + track.medium + " 0 " + (track.protocol.empty() ? "RTP/AVP" : track.protocol) + " " + pt + "\r\n";
  out += "c=IN IP4 0.0.0.0\r\n";
  if (track.bandwidthKbps > 0) out += "b=AS:" + std::to_string(track.bandwidthKbps) + "\r\n";
  if (!track.codecName.empty() && track.clockRate > 0) {
    out += "a=rtpmap:" + pt + " " + track.codecName + "/" + std::to_string(track.clockRate);
    if (track.channels > 1) out += "/" + std::to_string(track.channels);
    out += "\r\n";
  }
  if (!track.fmtpText.empty()) out += "a=fmtp:" + pt + " " + track.fmtpText + "\r\n";
  for (auto const& attribute : track.otherAttributes) out += "a=" + attribute + "\r\n";
  out += "a=control:" + servedTrackControl(index) + "\r\n";
  return out;
}

}  // namespace

std::string servedTrackControl(std::size_t index) { return "track" + std::to_string(index); }

std::string buildServedSdp(SdpSession const& source, std::vector<SdpTrack> const& tracks,
                           ServedSessionInfo const& info) {
  std::string id = std::to_string(info.sessionId);
  std::string out = "v=0\r\n";
  out += "o=- " + id + " 1 IN IP4 " + info.serverAddress + "\r\n";
  out += "s=" + info.streamName + "\r\n";
  out += "i=" + info.streamName + "\r\n";
  out += "t=0 0\r\n";
  out += "a=tool:" + info.toolName + "\r\n";
  out += "a=type:broadcast\r\n";
  out += "a=control:*\r\n";
  out += rangeLine(source);
  std::size_t index = 0;
  // The pre-increment numbers the first track 1, giving "track1".
  for (auto const& track : tracks) out += mediaSection(track, ++index);
  return out;
}

}  // namespace media
