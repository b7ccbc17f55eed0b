/*
 * Serves one track fed from one source track. A viewer opening the stream asks the client to set
 * it up, and the client's SETUP response starts reception on the interleaved channels. Each source
 * RTP and RTCP packet is checked by the reception state and copied to any viewers. prepare creates
 * the reception state lazily; it feeds the receiver reports and the stream position. A BYE from
 * the source ends delivery and schedules a reset of the whole session.
 */
#include "rtsp/ProxyServerMediaSubsession.h"

#include <sys/time.h>

#include "media/net/PacketSink.h"
#include "rtsp/ProxyLog.h"
#include "rtsp/ProxyRTSPClient.h"
#include "rtsp/ProxyServerMediaSession.h"

namespace {

timeval now() {
  timeval t;
  gettimeofday(&t, nullptr);
  return t;
}

}  // namespace

ProxyServerMediaSubsession::ProxyServerMediaSubsession(ProxyServerMediaSession& session, media::SdpTrack sourceTrack,
                                                       std::string trackId, char const* className)
    : PublishedTrack(std::move(trackId)),
      session_(session),
      className_(className),
      sourceTrack_(std::move(sourceTrack)),
      codecName_(sourceTrack_.codecName) {}

ProxyServerMediaSubsession::~ProxyServerMediaSubsession() {
  if (session_.verbosityLevel() > 0) proxyLog(describe() + "::~" + className() + "()\n");
}

std::string ProxyServerMediaSubsession::describe() const {
  return std::string(className()) + "[" + session_.url() + "," + codecName_ + "]";
}

void ProxyServerMediaSubsession::prepare() {
  if (!reception_) reception_.emplace(sourceTrack_.clockRate);
}

media::SdpTrack ProxyServerMediaSubsession::servedTrack() {
  if (!sdpBuilt_) {
    // SDP building opens the stream with session id 0, which skips viewerNeedsTrack and serves
    // only to get the bitrate, and it does so once.
    createNewStreamSource(0, estimatedBitrate_);
    sdpBuilt_ = true;
  }
  media::SdpTrack track = sourceTrack_;
  // A source track with no bandwidth (0) is served with kDefaultBitrateKbps.
  track.bandwidthKbps = estimatedBitrate_;
  return track;
}

void ProxyServerMediaSubsession::openStream(unsigned clientSessionId) {
  unsigned estimate = 0;
  createNewStreamSource(clientSessionId, estimate);
  if (session_.verbosityLevel() > 0) proxyLog(describe() + "::createNewRTPSink()\n");
}

void ProxyServerMediaSubsession::createNewStreamSource(unsigned clientSessionId, unsigned& estBitrate) {
  if (session_.verbosityLevel() > 0)
    proxyLog(describe() + "::createNewStreamSource(session id " + std::to_string(clientSessionId) + ")\n");
  prepare();
  // Id 0 stands for no viewer, so no SETUP is requested.
  if (clientSessionId != 0) session_.client().viewerNeedsTrack(*this);
  estBitrate = sourceTrack_.bandwidthKbps > 0 ? sourceTrack_.bandwidthKbps : kDefaultBitrateKbps;
}

void ProxyServerMediaSubsession::closeStreamSource() {
  if (session_.verbosityLevel() > 0) proxyLog(describe() + "::closeStreamSource()\n");
  session_.client().trackReleased(*this);
}

void ProxyServerMediaSubsession::startReceiving(media::ChannelPair channels) {
  prepare();
  channels_ = channels;
  media::RtspClient& rtsp = session_.client().rtsp();
  rtsp.setChannelHandler(channels.rtp, [this](std::uint8_t const* data, std::size_t size) { onSourceRtp(data, size); });
  rtsp.setChannelHandler(channels.rtcp,
                         [this](std::uint8_t const* data, std::size_t size) { onSourceRtcp(data, size); });
}

void ProxyServerMediaSubsession::onSourceRtp(std::uint8_t const* data, std::size_t size) {
  // startReceiving calls prepare before installing this handler, so reception_ exists here.
  // Rejected packets are dropped, and accepted ones are copied only when viewers exist.
  if (!reception_->onRtp(data, size, now())) return;
  if (destinations() > 0) deliverRtp(media::makePacket(data, size));
}

void ProxyServerMediaSubsession::onSourceRtcp(std::uint8_t const* data, std::size_t size) {
  // Sender reports (and a BYE) go on to the viewers as they came.
  if (destinations() > 0) deliverRtcp(media::makePacket(data, size));
  // The reception state sees the packet after forwarding, so a BYE reaches the viewers before
  // delivery ends.
  if (reception_->onRtcp(data, size, now()).byeReceived) subsessionByeHandler();
}

void ProxyServerMediaSubsession::sendReceiverReport() {
  // No report is sent before a SETUP has given channels or before the source has sent anything.
  if (!channels_ || !reception_ || !reception_->receiving()) return;
  auto report = reception_->receiverReport(now());
  session_.client().rtsp().sendInterleaved(channels_->rtcp, report.data(), report.size());
}

void ProxyServerMediaSubsession::subsessionByeHandler() {
  if (session_.verbosityLevel() > 0)
    proxyLog(describe() + ": received RTCP \"BYE\".  (The back-end stream has ended.)\n");
  // Clearing the flag makes the next viewer's request send SETUP again.
  setUp_ = false;
  endDelivery();
  session_.client().scheduleReset();
}

std::optional<media::StreamPosition> ProxyServerMediaSubsession::position() const {
  if (!reception_ || !reception_->receiving()) return std::nullopt;
  media::StreamPosition position;
  position.ssrc = reception_->sourceSsrc();
  // The sequence number wraps: a last sequence of 65535 gives 0.
  position.nextSequence = static_cast<std::uint16_t>(reception_->lastSequence() + 1);
  position.timestamp = reception_->lastTimestamp();
  return position;
}
