#pragma once
#include <sys/time.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "rtmp/FlvOutput.h"
#include "rtmp/FlvTags.h"

struct RelaySubsession;

// The pusher's frame path: each frame of the pull client is dropped, kept
// (SPS, PPS) or sent at once as one FLV tag. Nothing is buffered or
// reordered. Runs on the pusher's thread only.
class FlvFramePath {
 public:
  enum class Outcome {
    linkDown,    // not connected: dropped, the owner schedules a reconnect
    sent,        // one message went out
    sendFailed,  // the message could not be sent
    kept,        // a parameter set was stored, nothing sent
    dropped,     // not carried (medium, codec, empty frame, repeated SPS)
  };

  Outcome afterFrameOut(FlvOutput& out, std::uint8_t const* frame, std::size_t size,
                        RelaySubsession const& subsession, timeval presentationTime);

  // A new link: both clocks from 0, the AAC sequence header again.
  void newLink();
  // A new start: the SPS and PPS are learnt anew.
  void forgetParameterSets();

  std::uint32_t videoTimestamp() const { return videoClock_.milliseconds(); }
  std::uint32_t audioTimestamp() const { return audioClock_.milliseconds(); }

 private:
  Outcome video(FlvOutput& out, std::uint8_t const* frame, std::size_t size, timeval presentationTime);
  Outcome audio(FlvOutput& out, std::uint8_t const* frame, std::size_t size, RelaySubsession const& subsession,
                timeval presentationTime);
  Outcome sendVideoHeader(FlvOutput& out, std::uint32_t timestamp);
  static Outcome sent(int result) { return result == 1 ? Outcome::sent : Outcome::sendFailed; }

  std::vector<std::uint8_t> sps_;
  std::vector<std::uint8_t> pps_;
  flv::MediaClock videoClock_;
  flv::MediaClock audioClock_;
  int aacHeaderSent_ = 0;
};
