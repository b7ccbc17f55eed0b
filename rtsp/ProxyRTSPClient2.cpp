#include "rtsp/ProxyRTSPClient2.h"

#include "rtsp/ProxyServerMediaSession2.h"
#include "rtsp/ProxyServerMediaSubsession.h"

ProxyRTSPClient2::ProxyRTSPClient2(ProxyServerMediaSession2& session, media::EventLoop& loop, std::string const& url,
                                   int verbosityLevel)
    : ProxyRTSPClient(session, loop, url, verbosityLevel, "ProxyRTSPClient2") {}

void ProxyRTSPClient2::viewerNeedsTrack(ProxyServerMediaSubsession& subsession) {
  if (!subsession.setUp()) {
    sendSETUP(subsession);
    return;
  }
  // Set up by the chain or before the source was paused: play once.
  if (!playSent() || subsession.paused()) sendPLAY();
}

void ProxyRTSPClient2::continueAfterSETUP(int resultCode) {
  cancelSubsessionTimer();
  if (resetPending()) return;
  // The result is not examined: the chain goes on either way.
  if (resultCode == 0 && rtsp().sessionTimeout() > 0) scheduleLivenessCommand();
  for (std::size_t i = 0; i < session_.trackCount(); ++i) {
    ProxyServerMediaSubsession& next = session_.subsession(i);
    if (!next.setUp()) {
      sendSETUP(next);
      return;
    }
  }
  if (numSetupsDone() < session_.trackCount()) startSubsessionTimer();
  else if (!playSent()) sendPLAY();
}
