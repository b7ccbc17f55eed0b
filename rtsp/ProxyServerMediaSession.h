#pragma once
// A channel's stream published as a proxy of its RTSP source. The session
// describes the source once it is created and publishes one track per
// source track; every viewer of a track is fed from the one source stream.
// Tracks are set up at the source as viewers ask for them (see
// ProxyRTSPClient); the collector kind derives from this class.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "media/Sdp.h"
#include "media/net/PublishedSession.h"
#include "media/net/RtspServer.h"

class ProxyRTSPClient;
class ProxyServerMediaSubsession;

class ProxyServerMediaSession : public media::PublishedSession {
 public:
  static std::unique_ptr<ProxyServerMediaSession> createNew(media::RtspServer& server, char const* url,
                                                            char const* streamName, int verbosityLevel);
  ~ProxyServerMediaSession() override;

  std::string url() const;
  int verbosityLevel() const { return verbosityLevel_; }
  media::RtspServer& server() { return server_; }
  ProxyRTSPClient& client() { return *client_; }
  // Built from the source's SDP; null before a successful DESCRIBE.
  media::SdpSession const* clientMediaSession() const {
    return clientMediaSession_ ? &*clientMediaSession_ : nullptr;
  }
  ProxyServerMediaSubsession& subsession(std::size_t index) const;

  virtual void continueAfterDESCRIBE(std::string const& sdpDescription);
  // Drops every viewer, every track and the source's description.
  void resetDESCRIBEState();
  std::string sdpDescription() override;

  // "ProxyServerMediaSession[<url>]"
  std::string describe() const;
  char const* className() const { return className_; }

 protected:
  ProxyServerMediaSession(media::RtspServer& server, char const* streamName, int verbosityLevel,
                          char const* className = "ProxyServerMediaSession");
  // Creates the client and sends the first DESCRIBE.
  void start(std::string const& url);
  virtual std::unique_ptr<ProxyRTSPClient> createClient(std::string const& url, int clientVerbosity);
  virtual std::unique_ptr<ProxyServerMediaSubsession> createSubsession(media::SdpTrack const& track,
                                                                      std::string trackId);
  // A track has just been added, in SDP order.
  virtual void subsessionAdded(ProxyServerMediaSubsession&) {}
  virtual bool allowProxyingForSubsession(media::SdpTrack const& track) const;
  void log(std::string const& text) const;

 private:
  char const* className_;
  media::RtspServer& server_;
  std::unique_ptr<ProxyRTSPClient> client_;
  std::optional<media::SdpSession> clientMediaSession_;
  int verbosityLevel_;
  std::uint64_t sdpSessionId_;
  std::string sourceUrlForDisplay_;
};
