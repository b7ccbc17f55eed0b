#pragma once
// Builds the SDP a server offers for a session it re-serves: the source's
// media lines and attributes with our own control URLs "track1", "track2"...
#include <cstdint>
#include <string>
#include <vector>

#include "media/Sdp.h"

namespace media {

struct ServedSessionInfo {
  std::string streamName;                 // s= and i=
  std::string serverAddress = "0.0.0.0";  // o= address
  std::uint64_t sessionId = 0;            // o= session id and version
  std::string toolName = "vtx-media";     // a=tool
};

// Control URL of the n-th served track (1-based): "track1", ...
std::string servedTrackControl(std::size_t index);

// `tracks` in the order they are served; the source's session range, if any,
// is carried over, otherwise "npt=0-" (live).
std::string buildServedSdp(SdpSession const& source, std::vector<SdpTrack> const& tracks,
                           ServedSessionInfo const& info);

}  // namespace media
