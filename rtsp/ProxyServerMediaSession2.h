#pragma once
// A collector channel's stream: like the ordinary proxy session, but every
// source track is prepared when the DESCRIBE succeeds, and the first viewer
// SETUP sets up every track and plays the whole source session.
#include "rtsp/ProxyServerMediaSession.h"

class ProxyServerMediaSession2 : public ProxyServerMediaSession {
 public:
  static std::unique_ptr<ProxyServerMediaSession2> createNew(media::RtspServer& server, char const* url,
                                                             char const* streamName, int verbosityLevel);


 protected:
  ProxyServerMediaSession2(media::RtspServer& server, char const* streamName, int verbosityLevel)
      : ProxyServerMediaSession(server, streamName, verbosityLevel, "ProxyServerMediaSession2") {}
  std::unique_ptr<ProxyRTSPClient> createClient(std::string const& url, int clientVerbosity) override;
  std::unique_ptr<ProxyServerMediaSubsession> createSubsession(media::SdpTrack const& track,
                                                              std::string trackId) override;
  void subsessionAdded(ProxyServerMediaSubsession& subsession) override;
};
