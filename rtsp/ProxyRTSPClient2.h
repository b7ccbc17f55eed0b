#pragma once
// The collector's source client: the first viewer SETUP starts a chain that
// sets up every source track not set up yet, in SDP order, one per
// response, and the chain ends in one PLAY of the whole source session,
// whichever tracks the viewer asked for. A failed SETUP does not stop it.
#include "rtsp/ProxyRTSPClient.h"

class ProxyServerMediaSession2;

class ProxyRTSPClient2 : public ProxyRTSPClient {
 public:
  ProxyRTSPClient2(ProxyServerMediaSession2& session, media::EventLoop& loop, std::string const& url,
                   int verbosityLevel);

  void viewerNeedsTrack(ProxyServerMediaSubsession& subsession) override;

 protected:
  void continueAfterSETUP(int resultCode) override;
};
