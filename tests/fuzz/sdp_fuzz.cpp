// Arbitrary text as an SDP description, then as the source of a served one.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "media/Sdp.h"
#include "media/SdpWriter.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  std::string_view text(reinterpret_cast<char const*>(data), size);
  auto sdp = media::parseSdp(text, "rtsp://127.0.0.1:8554/stream/");
  if (!sdp) return 0;
  (void)sdp->duration();
  (void)sdp->absoluteStartTime();
  media::ServedSessionInfo info;
  info.streamName = "fuzz";
  auto served = media::buildServedSdp(*sdp, sdp->tracks, info);
  (void)media::parseSdp(served, "rtsp://127.0.0.1/fuzz/");
  return 0;
}
