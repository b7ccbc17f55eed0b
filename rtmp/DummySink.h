#pragma once
#include <sys/time.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "media/MediaFrame.h"
#include "media/RtpReceiver.h"

class RelayRTSPClient;
struct RelaySubsession;

// The frame sink of one subsession: RTP in, frames out to the client's
// after-frame-out function, in place (the frame lives only during the call).
// Frames are one H.264 NAL unit, one AAC access unit, or one packet's
// payload for every other codec, cut to the buffer size.
class DummySink {
 public:
  static std::unique_ptr<DummySink> createNew(RelaySubsession& subsession, RelayRTSPClient* client,
                                              unsigned bufferSize);
  DummySink(DummySink const&) = delete;
  DummySink& operator=(DummySink const&) = delete;

  // One RTP packet from the subsession's interleaved channel.
  void continuePlaying(std::uint8_t const* packet, std::size_t size);
  media::RtcpEvents onRtcp(std::uint8_t const* packet, std::size_t size);
  std::vector<std::uint8_t> receiverReport(timeval now) { return receiver_.receiverReport(now); }
  unsigned bufferSize() const { return bufferSize_; }

 private:
  DummySink(RelaySubsession& subsession, RelayRTSPClient* client, unsigned bufferSize);
  void afterGettingFrame(media::MediaFrame const& frame);

  RelaySubsession& subsession_;
  RelayRTSPClient* client_;
  unsigned bufferSize_;
  media::RtpReceiver receiver_;
  media::FrameSink frameSink_;
};
