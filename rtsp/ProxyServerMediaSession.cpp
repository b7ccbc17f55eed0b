/*
 * Publishes a remote RTSP source as a local stream. createNew constructs the session, then start
 * creates the client through the virtual createClient and sends the first DESCRIBE. The client
 * hands a successful result to continueAfterDESCRIBE, which parses the SDP and adds one track per
 * allowed source track. resetDESCRIBEState undoes all of that before each new DESCRIBE.
 * sdpDescription serves the parsed source session with each track's served form.
 */
#include "rtsp/ProxyServerMediaSession.h"

#include <chrono>

#include "media/RtspUrl.h"
#include "media/SdpWriter.h"
#include "media/TextUtil.h"
#include "rtsp/ProxyLog.h"
#include "rtsp/ProxyRTSPClient.h"
#include "rtsp/ProxyServerMediaSubsession.h"

namespace {

std::uint64_t wallClockMicros() {
  using namespace std::chrono;
  // Wall-clock microseconds are used as the SDP session id. It is taken once at construction, so
  // every served SDP of this session carries the same id.
  return static_cast<std::uint64_t>(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
}

// "RTP" for RTP tracks, as the track lines say it.
std::string protocolName(media::SdpTrack const& track) {
  // "RTP/AVP" gives "RTP"; any other protocol prints as it stands.
  return media::startsWithIgnoreCase(track.protocol, "RTP/") ? "RTP" : track.protocol;
}

}  // namespace

std::unique_ptr<ProxyServerMediaSession> ProxyServerMediaSession::createNew(media::RtspServer& server,
                                                                            char const* url, char const* streamName,
                                                                            int verbosityLevel) {
  std::unique_ptr<ProxyServerMediaSession> session(new ProxyServerMediaSession(server, streamName, verbosityLevel));
  // start runs after construction because a virtual call inside the constructor would not reach a
  // subclass's createClient.
  session->start(url);
  return session;
}

ProxyServerMediaSession::ProxyServerMediaSession(media::RtspServer& server, char const* streamName,
                                                 int verbosityLevel, char const* className)
    : PublishedSession(streamName),
      className_(className),
      server_(server),
      verbosityLevel_(verbosityLevel),
      sdpSessionId_(wallClockMicros()) {}

void ProxyServerMediaSession::start(std::string const& url) {
  auto parsed = media::RtspUrl::parse(url);
  // Only the credential-free form is kept for display. An unparsable URL shows a fixed
  // placeholder.
  sourceUrlForDisplay_ = parsed ? parsed->withoutCredentials() : std::string("(unparsable URL)");
  // The client gets one level less verbosity: 2 gives 1, while 0 or below passes unchanged.
  client_ = createClient(url, verbosityLevel_ > 0 ? verbosityLevel_ - 1 : verbosityLevel_);
  client_->sendDESCRIBE();
}

ProxyServerMediaSession::~ProxyServerMediaSession() {
  log(describe() + "::~" + className() + "()\n");
  // A TEARDOWN is sent only while the source is described, since it names the described control
  // URL.
  if (client_ && clientMediaSession_) client_->sendTeardown();
  // Tracks first: their diagnostics name the client's URL.
  clearTracks();
  client_.reset();
}

std::unique_ptr<ProxyRTSPClient> ProxyServerMediaSession::createClient(std::string const& url, int clientVerbosity) {
  return std::make_unique<ProxyRTSPClient>(*this, server_.loop(), url, clientVerbosity);
}

std::unique_ptr<ProxyServerMediaSubsession> ProxyServerMediaSession::createSubsession(media::SdpTrack const& track,
                                                                                     std::string trackId) {
  return std::make_unique<ProxyServerMediaSubsession>(*this, track, std::move(trackId));
}

bool ProxyServerMediaSession::allowProxyingForSubsession(media::SdpTrack const& track) const {
  // Packets are passed on as they are, so any RTP track will do except
  // camera metadata, which is no medium for viewers.
  return media::startsWithIgnoreCase(track.protocol, "RTP/") && track.codecName != "VND.ONVIF.METADATA";
}

std::string ProxyServerMediaSession::url() const { return client_ ? client_->url() : sourceUrlForDisplay_; }

std::string ProxyServerMediaSession::describe() const { return std::string(className()) + "[" + url() + "]"; }

ProxyServerMediaSubsession& ProxyServerMediaSession::subsession(std::size_t index) const {
  return static_cast<ProxyServerMediaSubsession&>(*track(index));
}

void ProxyServerMediaSession::log(std::string const& text) const {
  if (verbosityLevel_ > 0) proxyLog(text);
}

void ProxyServerMediaSession::continueAfterDESCRIBE(std::string const& sdpDescription) {
  // The content base resolves relative control URLs. A parse failure leaves clientMediaSession_
  // empty.
  clientMediaSession_ = media::parseSdp(sdpDescription, client_->rtsp().contentBase());
  if (!clientMediaSession_) return;  // no tracks until a reset
  std::size_t added = 0;
  for (media::SdpTrack const& track : clientMediaSession_->tracks) {
    if (!allowProxyingForSubsession(track)) continue;
    // Ids count allowed tracks only, so for a video, metadata and audio source the ids come from 1
    // and 2, given to video and audio.
    auto subsession = createSubsession(track, media::servedTrackControl(++added));
    ProxyServerMediaSubsession& ref = *subsession;
    addTrack(std::move(subsession));
    log(describe() + " added new \"" + ref.className() + "\" for " + protocolName(track) + "/" + track.medium + "/" +
        track.codecName + " track\n");
    subsessionAdded(ref);
  }
}

void ProxyServerMediaSession::resetDESCRIBEState() {
  // Viewers' sessions are closed before the tracks they use are cleared.
  server_.closeClientSessionsOf(*this);
  clearTracks();
  clientMediaSession_.reset();
}

std::string ProxyServerMediaSession::sdpDescription() {
  // Before a successful DESCRIBE, or when no source track was allowed, the description is empty.
  if (!clientMediaSession_ || trackCount() == 0) return {};
  std::vector<media::SdpTrack> tracks;
  // A track's first servedTrack call opens its stream once to get the bitrate estimate.
  for (std::size_t i = 0; i < trackCount(); ++i) tracks.push_back(subsession(i).servedTrack());
  media::ServedSessionInfo info;
  info.streamName = streamName();
  info.sessionId = sdpSessionId_;
  return media::buildServedSdp(*clientMediaSession_, tracks, info);
}
