#pragma once
// One source track of a proxy session, published as one track of the
// stream. Packets from the source are passed to the track's viewers as they
// come; receiver reports go back to the source.
#include <optional>
#include <string>

#include "media/RelayReception.h"
#include "media/Sdp.h"
#include "media/TransportHeader.h"
#include "media/net/PublishedTrack.h"

class ProxyServerMediaSession;

class ProxyServerMediaSubsession : public media::PublishedTrack {
 public:
  // The estimated bitrate of a track whose SDP gives none, in kbps.
  static constexpr unsigned kDefaultBitrateKbps = 8192;

  ProxyServerMediaSubsession(ProxyServerMediaSession& session, media::SdpTrack sourceTrack, std::string trackId,
                             char const* className = "ProxyServerMediaSubsession");
  ~ProxyServerMediaSubsession() override;

  media::SdpTrack const& sourceTrack() const { return sourceTrack_; }
  std::string const& codecName() const { return codecName_; }
  // The source track has been sent its SETUP.
  bool setUp() const { return setUp_; }
  void setSetUp(bool setUp) { setUp_ = setUp; }
  // This track alone was paused at the source while others play on.
  bool paused() const { return paused_; }
  void setPaused(bool paused) { paused_ = paused; }

  // Makes the track ready to receive (once).
  void prepare();
  bool prepared() const { return reception_.has_value(); }
  // The track's media section as the served SDP offers it.
  media::SdpTrack servedTrack();
  // The source confirmed SETUP on these interleaved channels.
  void startReceiving(media::ChannelPair channels);
  bool receiving() const { return channels_.has_value(); }
  void sendReceiverReport();
  void subsessionByeHandler();

  std::optional<media::StreamPosition> position() const override;
  // "ProxyServerMediaSubsession[<url>,<codec>]"
  std::string describe() const;
  char const* className() const { return className_; }

 protected:
  void openStream(unsigned clientSessionId) override;
  void closeStream() override { closeStreamSource(); }
  // A viewer SETUP (id != 0) or the SDP being built (id 0).
  virtual void createNewStreamSource(unsigned clientSessionId, unsigned& estBitrate);
  // The last viewer of the track is gone.
  virtual void closeStreamSource();

  ProxyServerMediaSession& session_;

 private:
  void onSourceRtp(std::uint8_t const* data, std::size_t size);
  void onSourceRtcp(std::uint8_t const* data, std::size_t size);

  char const* className_;
  media::SdpTrack sourceTrack_;
  std::string codecName_;
  bool setUp_ = false;
  bool paused_ = false;
  bool sdpBuilt_ = false;
  unsigned estimatedBitrate_ = 0;
  std::optional<media::RelayReception> reception_;
  std::optional<media::ChannelPair> channels_;
};
