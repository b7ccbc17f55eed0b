#pragma once
// A source track of a collector session: prepared as soon as the source is
// described, before any viewer (see ProxyServerMediaSession2).
#include "rtsp/ProxyServerMediaSubsession.h"

class ProxyServerMediaSubsession2 : public ProxyServerMediaSubsession {
 public:
  ProxyServerMediaSubsession2(ProxyServerMediaSession& session, media::SdpTrack sourceTrack, std::string trackId)
      : ProxyServerMediaSubsession(session, std::move(sourceTrack), std::move(trackId),
                                   "ProxyServerMediaSubsession2") {}
};
