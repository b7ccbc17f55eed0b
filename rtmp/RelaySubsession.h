#pragma once
#include <memory>
#include <string>

#include "media/Sdp.h"
#include "media/TransportHeader.h"

class DummySink;

// One media section of the pulled session: what the frame path reads of it
// (medium, codec, RTP clock rate, "config") and, while it plays, its sink.
struct RelaySubsession {
  explicit RelaySubsession(media::SdpTrack t);
  ~RelaySubsession();
  RelaySubsession(RelaySubsession const&) = delete;
  RelaySubsession& operator=(RelaySubsession const&) = delete;

  std::string const& mediumName() const { return track.medium; }
  std::string const& codecName() const { return track.codecName; }
  unsigned rtpTimestampFrequency() const { return track.clockRate; }
  std::string const& fmtpConfig() const { return config; }  // "" when the SDP has none
  std::string name() const { return track.medium + "/" + track.codecName; }  // "video/H264"

  media::SdpTrack const track;
  std::string const config;
  std::unique_ptr<DummySink> sink;  // set while the track is set up and playing
  media::ChannelPair channels;      // interleaved channels the server confirmed
};
