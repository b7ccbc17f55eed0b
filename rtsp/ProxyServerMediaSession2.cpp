/*
 * Builds the collector's session. It follows the same start sequence as the base, but createClient
 * and createSubsession supply the chaining client and the collector's subsessions, and each track
 * is prepared as it is added.
 */
#include "rtsp/ProxyServerMediaSession2.h"

#include "rtsp/ProxyRTSPClient2.h"
#include "rtsp/ProxyServerMediaSubsession2.h"

std::unique_ptr<ProxyServerMediaSession2> ProxyServerMediaSession2::createNew(media::RtspServer& server,
                                                                              char const* url, char const* streamName,
                                                                              int verbosityLevel) {
  std::unique_ptr<ProxyServerMediaSession2> session(new ProxyServerMediaSession2(server, streamName, verbosityLevel));
  // start runs after construction so that the overrides below are the ones it calls.
  session->start(url);
  return session;
}

std::unique_ptr<ProxyRTSPClient> ProxyServerMediaSession2::createClient(std::string const& url, int clientVerbosity) {
  return std::make_unique<ProxyRTSPClient2>(*this, server().loop(), url, clientVerbosity);
}

std::unique_ptr<ProxyServerMediaSubsession> ProxyServerMediaSession2::createSubsession(media::SdpTrack const& track,
                                                                                      std::string trackId) {
  return std::make_unique<ProxyServerMediaSubsession2>(*this, track, std::move(trackId));
}

// prepare creates the track's reception state with the source clock rate at once, before any
// viewer or SETUP.
void ProxyServerMediaSession2::subsessionAdded(ProxyServerMediaSubsession& subsession) { subsession.prepare(); }
